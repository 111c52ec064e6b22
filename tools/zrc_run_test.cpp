/*
 * Tests zrc_run end to end against a fake compiler steered by "// @zrc" lines and, for repairs, a
 * fake model server. Each case checks the exact answer with elapsed_ms masked as "#", how many
 * build commands ran, and that no work folder or process is left behind. Cases cover every answer
 * form, the dialect guess, which workspace files get copied, the run's time and output limits,
 * slow and hanging builds, the one-shot repair and a missing compiler.
 */
#include "tools/zrc_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/fake_model.h"
#include "tools/zrc_screen.h"
#include "tools/zrc_test_support.h"

namespace tools {
namespace {

using zrc_test::elapsed_ms;
using zrc_test::FakeCompiler;
using zrc_test::folders_left;
using zrc_test::processes_left;
using zrc_test::seen_commands;
using zrc_test::without_elapsed;
using zrc_test::work_folders;

// A separate copy of the tool's hint, so a change to either text makes the FAILED rows fail.
constexpr const char* kHint =
    "\nSYNTAX HINT: In Zorlan, array/slice brackets ALWAYS go AFTER the element type (`int[:]`, `const "
    "int[3][:]`, `var xs int[>..] = []` — NEVER `[]int` or `[][]int`), NO `:` before parameter types, and NO "
    "`->` before return types (`solve(cs const int[3][:], n int) bool:` in `.zr` or `fn solve(cs const "
    "int[3][:], n int) bool { ... }` in `.vesk`). Fix and call zrc_run again!";

// The answer head of an unrepaired build whose run exited 0, with elapsed_ms already masked.
const std::string kPass = "zrc build PASS | run exit=0 | elapsed_ms=#\nstdout:\n";

// A temporary base folder. zrc_run gets its path, and the workspace the tool copies from is its
// "workspace" subfolder.
struct Scratch {
  Scratch() : base("zrcbase") {}
  std::string workspace() const { return base.path + "/workspace"; }
  platform::TempDir base;
};

// An empty model_url, the default, means no repair is ever tried.
std::string run(const Scratch& scratch, const std::string& argument, const std::string& model_url = "") {
  std::string out;
  zrc_run(argument, scratch.base.path, model_url, out);
  return out;
}

// The build commands the compiler saw.
int builds_seen() {
  int builds = 0;
  // Counts only commands holding " build ", so runs are left out.
  for (const std::string& command : seen_commands()) builds += command.find(" build ") != std::string::npos;
  return builds;
}

TEST(ZrcRun, AnswersEachOutcomeExactly) {
  FakeCompiler zrc;
  Scratch scratch;
  ASSERT_TRUE(zrc.ok());
  // 800 blanks before 1200 'x'. Because trimming comes first, the 777-byte excerpt is all 'x' and
  // none of it blanks.
  const std::string blanks(800, ' ');
  const std::string long_error = blanks + std::string(1200, 'x');
  // builds is 0 when the program is empty or refused, since neither reaches the disk. It is 1 when
  // the first build passes, and 2 when the other extension is tried. No model URL is given, so no
  // row has a repair build.
  const struct {
    const char* label;
    std::string argument;
    std::string answer;  // elapsed_ms shown as "#"
    int builds;          // build commands the compiler saw
  } rows[] = {
      {"blanks in a fence", "```vesk\n   \n```", "zrc_run error: empty Zorlan code.", 0},
      {"a one-line fence", "```fn main() { print(1); }```", "zrc_run error: empty Zorlan code.", 0},
      {"a forbidden word in a comment", "fn main() { }\n// we never Write_File here", std::string(kZrcRefusal), 0},
      {"import ffi in capitals", "IMPORT FFI;\nfn main() { }", std::string(kZrcRefusal), 0},
      {"a pass prints its output", "```vesk\nfn main() { print(\"hi\"); }\n// @zrc print hi there\n```",
       kPass + "hi there", 1},
      {"a program that prints nothing", "main():\n\tpass", kPass, 1},
      {"its exit status", "main():\n# @zrc print bye\n# @zrc exit 3",
       "zrc build PASS | run exit=3 | elapsed_ms=#\nstdout:\nbye", 1},
      {"the other dialect builds, without a repair note", "fn main() { print(1); }\n// @zrc fail-on .vesk braces?\n"
       "// @zrc print via zr", kPass + "via zr", 2},
      {"no build: the first build's words and the hint",
       "fn main() { x; }\n// @zrc fail-on prog.vesk E1: first build\n// @zrc fail-on prog.zr E2: second build",
       "zrc build FAILED:\nE1: first build" + std::string(kHint), 2},
      {"compiler words trimmed before the cut", "fn main() { x; }\n// @zrc fail " + long_error,
       "zrc build FAILED:\n" + std::string(777, 'x') + kHint, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    seen_commands().clear();
    EXPECT_EQ(without_elapsed(run(scratch, row.argument)), row.answer);
    EXPECT_EQ(builds_seen(), row.builds);
    EXPECT_TRUE(folders_left().empty());
  }
}

TEST(ZrcRun, TheDialectNamesTheSourceFile) {
  FakeCompiler zrc;
  Scratch scratch;
  ASSERT_TRUE(zrc.ok());
  const struct {
    const char* label;
    std::string program;
    const char* file;
  } rows[] = {
      {"fn main with braces and semicolons", "fn main() { print(1); }", "prog.vesk"},
      {"fn main without a semicolon", "fn main() { print(1) }", "prog.zr"},
      {"import, braces and a semicolon", "import os;\nsolve() { }", "prog.vesk"},
      {"layout heads", "main():\n\tprint(1)", "prog.zr"},
      {"the tests are case-sensitive", "FN MAIN() { print(1); }", "prog.zr"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    seen_commands().clear();
    // The fake's argv line makes the program print the build command it received, so the answer
    // names the source file the dialect guess chose.
    const std::string answer = run(scratch, row.program + "\n// @zrc argv");
    ASSERT_EQ(work_folders().size(), 1u);
    const std::string dir = *work_folders().begin();
    EXPECT_EQ(without_elapsed(answer),
              kPass + "build " + dir + "/" + row.file + " -o " + dir + "/prog_bin lib=" + zrc.library);
  }
}

TEST(ZrcRun, CopiesOnlyTheWorkspacesOtherZorlanSources) {
  FakeCompiler zrc;
  Scratch scratch;
  ASSERT_TRUE(zrc.ok());
  ASSERT_TRUE(platform::make_dirs(scratch.workspace(), 0755));
  const struct {
    std::string name;
    std::string bytes;
  } files[] = {
      {"util.zr", "helper():\n\tpass\n"},
      {"prog.zr", "main():\n"},
      {"prog.vesk", "fn main() {}\n"},
      {"notes.txt", "not code"},
      {"Util.ZR", "helper():\n"},
      {".hidden.zr", "helper():\n"},
      {"big.zr", std::string(65536, '#')},
      {"edge.vesk", std::string(65535, '#')},
      {"net.zr", "use ffi\n"},
      {"shell.vesk", "fn f() { RUN_COMMAND(\"x\"); }\n"},
      {"web.zr", "import net.http\n"},
      {"it's.zr", "quote in the name\n"},
  };
  for (const auto& file : files) ASSERT_TRUE(platform::write_file(scratch.workspace() + "/" + file.name, file.bytes));
  // A directory named like a source must not be copied.
  ASSERT_TRUE(platform::make_dirs(scratch.workspace() + "/folder.zr", 0755));
  // A link to a private file must not carry it into the sandbox.
  platform::TempDir private_dir("zrcprivate");
  ASSERT_TRUE(platform::write_file(private_dir.path + "/id.zr", "secret():\n"));
  ASSERT_EQ(::symlink((private_dir.path + "/id.zr").c_str(), (scratch.workspace() + "/linked.zr").c_str()), 0);

  // Of the files, only util.zr, web.zr and edge.vesk (exactly at the 65535-byte cap) pass. big.zr
  // is one byte over, net.zr and shell.vesk fail the screen, and Util.ZR has an upper-case
  // extension. .hidden.zr, it's.zr, prog.*, notes.txt, the folder and the link are all left out.
  const std::string answer = run(scratch, "fn main() { print(1); }\n// @zrc list-dir");
  // The listing is taken while the build runs, with its message file open.
  EXPECT_EQ(without_elapsed(answer), kPass + "edge.vesk\nerr.txt\nprog.vesk\nutil.zr\nweb.zr");
  EXPECT_TRUE(folders_left().empty());
  // Copying reads the workspace and leaves its files as they were.
  EXPECT_EQ(platform::read_file(scratch.workspace() + "/util.zr"), "helper():\n\tpass\n");
}

TEST(ZrcRun, ARunIsStoppedAfterThreeSecondsAndItsOutputBounded) {
  FakeCompiler zrc;
  Scratch scratch;
  ASSERT_TRUE(zrc.ok());

  // The programs would sleep a minute: ending well before that is the limit's
  // doing, however slow the machine.
  const std::string slow = run(scratch, "fn main() { }\n// @zrc print started\n// @zrc sleep 60");
  // 124 is timeout's status when the limit ends the program, and at least 2900 ms shows the 3 s
  // limit was what stopped it.
  EXPECT_EQ(without_elapsed(slow), "zrc build PASS | run exit=124 | elapsed_ms=#\nstdout:\nstarted");
  EXPECT_GE(elapsed_ms(slow), 2900);
  EXPECT_LT(elapsed_ms(slow), 60000);

  // ignore-term lets the program outlive the first signal, so the kill a second later ends it:
  // status 137 and at least 3900 ms.
  const std::string stubborn = run(scratch, "fn main() { }\n// @zrc ignore-term\n// @zrc sleep 60");
  // Whatever the killed shell managed to say about it.
  EXPECT_TRUE(without_elapsed(stubborn).starts_with("zrc build PASS | run exit=137 | elapsed_ms=#\nstdout:\n"))
      << stubborn;
  EXPECT_GE(elapsed_ms(stubborn), 3900);
  EXPECT_LT(elapsed_ms(stubborn), 60000);

  std::string lines;
  while (lines.size() < 1200) lines += "flood flood flood flood flood flood flood\n";
  const std::string flood = run(scratch, "fn main() { }\n// @zrc flood");
  EXPECT_TRUE(flood.starts_with("zrc build PASS | run exit=")) << flood.substr(0, 200);
  EXPECT_TRUE(flood.ends_with("\nstdout:\n" + lines.substr(0, 1200))) << flood.substr(0, 200);
  EXPECT_TRUE(folders_left().empty());
  // No process outlives the calls, including the one that ignored the first signal.
  EXPECT_EQ(processes_left(), std::vector<std::string>{});
}

// However long the builds took of the call's 120 s, the run keeps its own
// 3 s: a program that only prints shows its output.
TEST(ZrcRun, TheRunKeepsItsOwnLimitAfterSlowBuilds) {
  FakeCompiler zrc;
  Scratch scratch;
  ASSERT_TRUE(zrc.ok());
  // In the second row the program has no ";", so it is built as prog.zr first, fails there, and
  // passes as prog.vesk: two builds of 60 s each.
  const struct {
    const char* label;
    std::string program;
    double seconds_per_build;
    int builds;
  } rows[] = {
      {"one build of 118 s", "fn main() { }\n// @zrc print printed", 118, 1},
      {"two builds that took all of the call's 120 s",
       "fn main() { }\n// @zrc fail-on prog.zr layout?\n// @zrc print printed", 60, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    seen_commands().clear();
    // Every build in this scope takes the row's seconds, using up all or most of the call's budget
    // before the run starts.
    const zrc_test::SlowBuilds slow(row.seconds_per_build);
    EXPECT_EQ(without_elapsed(run(scratch, row.program)), kPass + "printed");
    EXPECT_EQ(builds_seen(), row.builds);
  }
}

TEST(ZrcRun, RepairsOnceThroughTheModelAndShowsTheVerifiedSource) {
  FakeCompiler zrc;
  Scratch scratch;
  vesk_testing::FakeModel model;
  ASSERT_TRUE(zrc.ok());
  ASSERT_TRUE(model.ok());
  const std::string braced_repair = "fn main() { print(2); }\n// @zrc print repaired run";
  // The model answers in braced form with zr lines. With braced false, synthesize_code turns that
  // into the layout source that repaired.zr holds, and its tidied form drops the ";" of
  // "print(2);".
  const std::string layout_answer =
      "fn main() { print(2); }\n// @zrc zr main():\n// @zrc zr \t@zrc print layout run\n// @zrc zr \tprint(2);";
  const std::string layout_repair = "main():\n\t@zrc print layout run\n\tprint(2)";
  const struct {
    const char* label;
    std::string program;
    std::string answer;   // the model's
    const char* file;     // the repaired source that was built
    std::string printed;
    std::string verified;
  } rows[] = {
      {"braced", "fn main() { print(2) ; }\n// @zrc fail broken", "```vesk\n" + braced_repair + "\n```",
       "repaired.vesk", "repaired run", braced_repair},
      {"layout, kept in its own dialect", "main():\n\tprint(2\n# @zrc fail broken", layout_answer, "repaired.zr",
       "layout run", layout_repair},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    seen_commands().clear();
    ASSERT_TRUE(model.forget_requests());
    // The fake model answers every chat with this content for the row.
    ASSERT_TRUE(model.script(R"({"chat_default":{"content":)" + vesk_testing::json_quoted(row.answer) + "}}"));
    const std::string answer = run(scratch, row.program, model.url());
    EXPECT_EQ(without_elapsed(answer),
              "zrc build PASS (auto-repaired syntax; verified source below) | run exit=0 | elapsed_ms=#\nstdout:\n" +
                  row.printed + "\nverified_code:\n" + row.verified);
    const std::vector<vesk_testing::SentChat> chats = model.chats();
    ASSERT_EQ(chats.size(), 1u);
    // The request carries the original program and the first build's messages, here "broken" plus
    // the newline the fake writes after it.
    EXPECT_EQ(chats[0].user, "Repair this Zorlan program so it compiles cleanly and preserves exact behavior:\n" +
                                 row.program + "\nCompiler error:\nbroken\n");
    EXPECT_EQ(chats[0].temperature, "0.15");
    bool built_repair = false;
    for (const std::string& command : seen_commands()) {
      // The repaired file must have been built by name, which shows the layout repair kept the .zr
      // extension.
      built_repair = built_repair || (command.find(std::string("/") + row.file + "' -o ") != std::string::npos);
    }
    EXPECT_TRUE(built_repair);
    EXPECT_TRUE(folders_left().empty());
  }

  // A repair that does not build changes nothing.
  seen_commands().clear();
  // The program is braced, so the repair is written as repaired.vesk. Its build fails, so the
  // answer quotes the first build's "broken".
  ASSERT_TRUE(model.script(R"({"chat_default":{"content":"fn main() { }\n// @zrc fail-on repaired.vesk still broken"}})"));
  EXPECT_EQ(run(scratch, "fn main() { x; }\n// @zrc fail-on prog.vesk broken\n// @zrc fail-on prog.zr broken",
                model.url()),
            "zrc build FAILED:\nbroken" + std::string(kHint));
  EXPECT_TRUE(folders_left().empty());
}

// The builds of one call share the tool's one limit: when the first build
// hangs past it, the second never starts and no repair is asked for.
TEST(ZrcRun, AHangingBuildEndsTheCallWithinTheToolsOneLimit) {
  FakeCompiler zrc;
  Scratch scratch;
  vesk_testing::FakeModel model;
  ASSERT_TRUE(zrc.ok() && model.ok() && model.answer_chats("fn main() { }\n// @zrc print repaired"));
  // Only the call below runs with a 3 s tool limit, so the 600 s build sleep is cut short quickly.
  set_sandbox_tool_seconds(3);
  const std::string answer = run(scratch, "fn main() { }\n// @zrc build-sleep 600", model.url());
  set_sandbox_tool_seconds(0);

  // No compiler words at all, only how_it_ended's line naming the limit, then the hint.
  EXPECT_EQ(answer, "zrc build FAILED:\nzrc build stopped after 3 s" + std::string(kHint));
  EXPECT_EQ(builds_seen(), 1);
  EXPECT_TRUE(model.chats().empty());
  EXPECT_TRUE(folders_left().empty());
  EXPECT_EQ(processes_left(), std::vector<std::string>{});
}

TEST(ZrcRun, WithoutACompilerTheShellsComplaintIsShown) {
  FakeCompiler zrc;
  Scratch scratch;
  ASSERT_TRUE(zrc.ok());
  // ZRC_BIN names a compiler that does not exist, so the answer quotes the shell's complaint,
  // which names that path.
  vesk_testing::ScopedEnv missing("ZRC_BIN", "/nonexistent/zrc");
  const std::string answer = run(scratch, "fn main() { print(1); }");
  EXPECT_TRUE(answer.starts_with("zrc build FAILED:\n")) << answer;
  EXPECT_NE(answer.find("/nonexistent/zrc"), std::string::npos) << answer;
  EXPECT_TRUE(answer.ends_with(kHint));
}

}  // namespace
}  // namespace tools
