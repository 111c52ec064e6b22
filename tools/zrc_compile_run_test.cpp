/*
 * Tests zrc_compile_run against a fake compiler whose behaviour each program steers through "//
 * @zrc" lines: print, fail, exit, sleep, sh, zr lines for its --to-zr output, to-zr-fail and
 * fail-on. Every case goes through compile_run and compares the returned flag and the three outs.
 * Cases also check the shell commands the fake saw, and that each call's one work folder is gone
 * afterwards. They cover the braced road, the layout road with its tidying and fallbacks, and the
 * run's own limit after a slow build.
 */
#include "tools/zrc_compile_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/zrc_test_support.h"

namespace tools {
namespace {

using zrc_test::FakeCompiler;
using zrc_test::folders_left;
using zrc_test::seen_commands;
using zrc_test::work_folders;

// Holds the returned flag and the three outs of one zrc_compile_run call, so table rows can
// compare them field by field.
struct CompileRun {
  bool built = false;
  std::string source, output, error;
};

CompileRun compile_run(const std::string& code, bool braced) {
  // The outs start as "x", so every row also shows that zrc_compile_run empties them first instead
  // of leaving caller text behind.
  CompileRun result{false, "x", "x", "x"};
  result.built = zrc_compile_run(code, braced, result.source, result.output, result.error);
  return result;
}

TEST(ZrcCompileRun, BuildsRunsAndSumsUpWhatTheProgramPrinted) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  const std::string line140(140, 'w');
  // 141 bytes: 44 'h', a two-byte UTF-8 character at bytes 44 and 45, 30 'm' and 65 't'. A 45-byte
  // head would end inside that character, so the expected head backs off to the 44 'h', and the
  // tail is exactly the 65 't'.
  const std::string line141 = std::string(44, 'h') + "\xC3\xA9" + std::string(30, 'm') + std::string(65, 't');
  // The output column is the one-line summary: non-blank printed lines are trimmed and joined with
  // ", ". Prints of 2, 3, 5 and 7 give "2, 3, 5, 7", and a tab inside a line becomes a space, as
  // in "one two, three". The error keeps the compiler's trailing newline, while the source is
  // trimmed.
  const struct {
    const char* label;
    std::string code;
    bool built;
    std::string source, output, error;
  } rows[] = {
      {"a failed build gives the compiler's words", "fn main() { x }\n// @zrc fail E7: no such name x", false, "", "",
       "E7: no such name x\n"},
      {"the braced source is the code trimmed", "\n  fn main() {}\n// @zrc print 2\n// @zrc print 3\n"
       "// @zrc print 5\n// @zrc print 7\n\n", true,
       "fn main() {}\n// @zrc print 2\n// @zrc print 3\n// @zrc print 5\n// @zrc print 7", "2, 3, 5, 7", ""},
      {"blank lines around, a tab inside, CR LF runs",
       "// @zrc sh printf '\\n\\n  one\\ttwo\\r\\n\\r\\nthree\\r\\n\\n'", true,
       "// @zrc sh printf '\\n\\n  one\\ttwo\\r\\n\\r\\nthree\\r\\n\\n'", "one two, three", ""},
      {"140 bytes are kept whole", "// @zrc print " + line140, true, "// @zrc print " + line140, line140, ""},
      {"141 bytes keep head and tail, cut at characters", "// @zrc print " + line141, true,
       "// @zrc print " + line141, std::string(44, 'h') + " ... " + std::string(65, 't'), ""},
      {"a failing run prints nothing that counts", "// @zrc print 2\n// @zrc exit 1", true,
       "// @zrc print 2\n// @zrc exit 1", "", ""},
      {"a run past 2 s counts as built", "// @zrc print early\n// @zrc sleep 30", true,
       "// @zrc print early\n// @zrc sleep 30", "", ""},
      {"a blank candidate that builds is no program", " \n\t ", false, "", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    seen_commands().clear();
    // Always the braced road here, so each row expects only one build and, if it built, one run.
    const CompileRun result = compile_run(row.code, true);
    EXPECT_EQ(result.built, row.built);
    EXPECT_EQ(result.source, row.source);
    EXPECT_EQ(result.output, row.output);
    EXPECT_EQ(result.error, row.error);
    // Each call makes exactly one work folder and removes it, whether the build failed, the run
    // failed or timed out, or the blank candidate was turned away.
    EXPECT_EQ(work_folders().size(), 1u);
    EXPECT_TRUE(folders_left().empty());
  }
}

TEST(ZrcCompileRun, TheCommandLinesOfTheLayoutRoad) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  // This code builds as braced, and its zr lines become the fake's --to-zr output. That output is
  // tidied into gen.zr and built as gen_zr_bin, which is the binary that prints "1".
  const CompileRun result = compile_run("fn main() { print(1); }\n// @zrc zr main():\n// @zrc zr \t@zrc print 1", false);
  EXPECT_TRUE(result.built);
  EXPECT_EQ(result.output, "1");
  ASSERT_EQ(work_folders().size(), 1u);
  const std::string dir = *work_folders().begin();
  // Every compiler call carries ZRC_LIB naming the fake's library, and every path is
  // single-quoted.
  const std::string lib = "ZRC_LIB='" + zrc.library + "' '" + zrc.compiler + "'";
  // Only the braced build keeps its messages, in err.txt, which is why error_out can only come
  // from that build. The rewrite writes gen_raw.zr and the second build reads the tidied gen.zr.
  // The run goes through timeout with 2 s and a kill one second later.
  const std::vector<std::string> expected = {
      lib + " build '" + dir + "/gen.vesk' -o '" + dir + "/gen_bin' >'" + dir + "/err.txt' 2>&1",
      lib + " --to-zr '" + dir + "/gen.vesk' '" + dir + "/gen_raw.zr' >/dev/null 2>&1",
      lib + " build '" + dir + "/gen.zr' -o '" + dir + "/gen_zr_bin' >/dev/null 2>&1",
      "timeout -k 1 2 '" + dir + "/gen_zr_bin' >'" + dir + "/out.txt' 2>&1",
  };
  EXPECT_EQ(seen_commands(), expected);
  EXPECT_TRUE(folders_left().empty());
}

// Inside a tool call whose build took all of its seconds, the run still gets
// its own 2 s.
TEST(ZrcCompileRun, TheRunKeepsItsOwnLimitAfterASlowBuild) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  CompileRun result;
  {
    // Each build in this scope takes the whole tool-call budget, and the SandboxTimeBudget made
    // next stands for the tool call that owns those seconds.
    const zrc_test::SlowBuilds slow(sandbox_tool_seconds());
    const SandboxTimeBudget call;
    result = compile_run("fn main() { }\n// @zrc print 2\n// @zrc print 3", true);
  }
  EXPECT_TRUE(result.built);
  EXPECT_EQ(result.output, "2, 3");
  // Two commands: the braced build and the run, which was not dropped for want of time.
  EXPECT_EQ(seen_commands().size(), 2u);
}

TEST(ZrcCompileRun, TheLayoutFormIsTidiedAndFallsBackStepByStep) {
  FakeCompiler zrc;
  ASSERT_TRUE(zrc.ok());
  // The layout lines of the fake's --to-zr: two functions, comments at the top
  // level, print calls with the braced ";", another line keeping its ";".
  const std::string layout =
      "// @zrc print from-braced\n"
      "// @zrc zr # layout form\n"
      "// @zrc zr helper(n int) int:\n"
      "// @zrc zr \tlet x = n;\n"
      "// @zrc zr \treturn x\n"
      "// @zrc zr main():\n"
      "// @zrc zr \tprint(helper(2));\n"
      "// @zrc zr \t@zrc print from-layout\n"
      "// @zrc zr #tail comment\n";
  // Tidying drops the trailing ";" from the print call but keeps it on "let x = n;". It adds a
  // blank line before the second function head, keeps both comments, and trims the ends.
  const std::string tidied =
      "# layout form\nhelper(n int) int:\n\tlet x = n;\n\treturn x\n\nmain():\n\tprint(helper(2))\n"
      "\t@zrc print from-layout\n#tail comment";
  // When the tidied gen.zr fails, the untidied --to-zr text is the source, ";" and all, including
  // the fail-on line that only breaks gen.zr.
  const std::string raw =
      "# layout form\nhelper(n int) int:\n\tlet x = n;\n\treturn x\nmain():\n\tprint(helper(2));\n"
      "\t@zrc print from-layout\n#tail comment\n\t@zrc fail-on gen.zr tidied form broke";
  // Every row builds as braced first. Only the layout steps differ: a failed rewrite, a failed
  // tidied build, or both layout builds failing, each falling back one step toward the braced
  // source and binary.
  const struct {
    const char* label;
    std::string code;
    std::string source;
    std::string output;
  } rows[] = {
      {"the tidied layout form builds and runs", layout, tidied, "from-layout"},
      {"the rewrite fails: the braced binary runs", "// @zrc to-zr-fail\n// @zrc print from-braced ",
       "// @zrc to-zr-fail\n// @zrc print from-braced", "from-braced"},
      {"the tidied form fails, the raw one builds", layout + "// @zrc zr \t@zrc fail-on gen.zr tidied form broke",
       raw, "from-layout"},
      {"both layout builds fail: the braced source and binary",
       layout + "// @zrc zr \t@zrc fail-on .zr no layout", layout + "// @zrc zr \t@zrc fail-on .zr no layout",
       "from-braced"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    seen_commands().clear();
    const CompileRun result = compile_run(row.code, false);
    EXPECT_TRUE(result.built);
    EXPECT_EQ(result.source, row.source);
    EXPECT_EQ(result.output, row.output);
    // The braced build passed in every row, so layout failures never reach error_out.
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(folders_left().empty());
  }
  // The braced flag never asks for the layout form.
  seen_commands().clear();
  // Even code carrying zr lines stays on the braced build and its run when braced is true.
  const CompileRun braced = compile_run(layout, true);
  EXPECT_EQ(braced.output, "from-braced");
  EXPECT_EQ(seen_commands().size(), 2u);
}

}  // namespace
}  // namespace tools
