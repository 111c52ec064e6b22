/*
 * Checks run_tools_cases by running case lists with stdout captured and comparing the printed text
 * exactly. The real table is checked for size and order. A subset needing no knowledge data passes
 * against a fake compiler, and broken operations swapped in must stop the run at their own case.
 * Other tests show that the identity case depends on the shared bot name and run the compiled
 * cases against a fake and a failing compiler. Two globals let helper cases report the scratch
 * folder and whether a later case ran.
 */
#include "selftest/tools_selftest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/base/persona_name.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"
#include "tools/knowledge_test_support.h"

namespace selftest {
namespace {

struct CasesRun {
  bool passed = false;
  std::string out;
};

// The run's failure or summary line is read from captured stdout.
CasesRun run(const std::vector<ToolsCase>& cases) {
  ::testing::internal::CaptureStdout();
  CasesRun result;
  result.passed = run_tools_cases(cases);
  result.out = ::testing::internal::GetCapturedStdout();
  return result;
}

// Finds a real case by exact label. An unknown label yields a case that always fails, so a renamed
// label shows up as a failed run.
const ToolsCase& real_case(std::string_view label) {
  for (const ToolsCase& one : tools_cases())
    if (one.label == label) return one;
  static const ToolsCase missing{"<missing case>", [](ToolsSelftestRun&, std::string&) { return false; }};
  return missing;
}

// The scratch folder of the last run, seen from inside it.
std::string last_scratch;
// Copies the scratch path out of the run, so a test can check afterwards that the folder was
// removed.
const ToolsCase kRecordScratch{"<record>", [](ToolsSelftestRun& r, std::string&) {
                                 last_scratch = r.scratch;
                                 return true;
                               }};
bool later_case_ran = false;
// Must never run: it sits after a failing case, and the flag shows whether the run went on.
const ToolsCase kMustNotRun{"<later>", [](ToolsSelftestRun&, std::string&) {
                              later_case_ran = true;
                              return true;
                            }};

// The header's summary text plus the line feed that ends the logged line.
constexpr std::string_view kSummary =
    "tools selftest: 37/37 pure-Zorlan checks ok (eval_expression+auto_math, seq_hint+cont, count_tally+range, "
    "zrc_run+multifile+edit_file+3sat, skill_playbook, task_flow, delegate_subagent, workspace, session, get_time, "
    "strip_html, parse_ddg_lite+rss_news, raror_kb, vesk_kb+zorlan_spec+research+price_guard, channel_history, "
    "chat_reactions, vision_extract, tavrel_precision, name+cipher_redact, round_unwrap, keep_links, "
    "image_gen_gate, egress guards)\n";

TEST(ToolsSelftest, ThirtyOneCasesInTheirOrder) {
  ASSERT_EQ(tools_cases().size(), 31u);
  EXPECT_EQ(tools_cases().front().label, "tools_selftest FAIL eval_expression ?: ");
  // Index 8 must be read_file, after the write_file case it depends on.
  EXPECT_EQ(tools_cases()[8].label, "tools_selftest FAIL read_file: ") << "reads what the write_file case wrote";
  EXPECT_EQ(tools_cases().back().label, "tools_selftest FAIL peak harness: ");
}

// Every case that needs neither knowledge data nor a compiler that runs
// programs passes on this tree, in a scratch folder that is gone before the
// summary line.
TEST(ToolsSelftest, TheCasesWithoutKnowledgeDataPass) {
  vesk_testing::ScopedEnv zrc("ZRC_BIN", vesk_testing::source_path("testing/fake_zrc").c_str());
  vesk_testing::ScopedEnv lib("ZRC_LIB", vesk_testing::source_path("testing/fake_zrc_lib").c_str());
  // The other persona name is set because the identity case fails under the name its label uses.
  base::set_shared_bot_name("Nevo");
  std::vector<ToolsCase> cases;
  for (const ToolsCase& one : tools_cases()) {
    const std::string_view label = one.label;
    // This drops three '_kb' cases plus research, 3-SAT, multifile and peak, 7 in all, so 31 - 7 =
    // 24 remain.
    if (label.find("_kb") != std::string_view::npos || label.find("research") != std::string_view::npos ||
        label.find("3-SAT") != std::string_view::npos || label.find("multifile") != std::string_view::npos ||
        label.find("peak") != std::string_view::npos)
      continue;
    cases.push_back(one);
  }
  ASSERT_EQ(cases.size(), 24u);
  // Appended last, so it records the scratch path after every real case has run.
  cases.push_back(kRecordScratch);
  const CasesRun result = run(cases);
  EXPECT_TRUE(result.passed);
  EXPECT_EQ(result.out, kSummary);
  EXPECT_FALSE(last_scratch.empty());
  EXPECT_NE(last_scratch.find("/tmp/vesk-tselftest-"), std::string::npos) << last_scratch;
  // The folder must already be gone when the run returns.
  EXPECT_FALSE(platform::file_exists(last_scratch));
}

// A case whose operation is broken as a real fault would break it stops the
// run with its label and shown text, line feeds as they are.
struct Swapped {
  std::string_view label;
  bool (*broken)(ToolsSelftestRun&, std::string&);
  std::string expected;
};

TEST(ToolsSelftest, ABrokenOperationStopsTheRunAtItsCase) {
  const Swapped swaps[] = {
      {"tools_selftest FAIL read_file: ",
       [](ToolsSelftestRun& r, std::string& shown) {  // lines without their numbers
         // Reads the raw file. The content written was 'line1\nline2' and the log adds the final
         // line feed.
         shown = platform::read_file(r.scratch + "/workspace/notes.txt").value_or("<no file>");
         return shown.find("2: line2") != std::string::npos;
       },
       "tools_selftest FAIL read_file: line1\nline2\n"},
      {"tools_selftest FAIL resolve_redirect: ",
       [](ToolsSelftestRun&, std::string& shown) {  // keeps ".html"
         shown = "https://vesk-tarrow.example/vesk-crypt.html";
         return shown == "https://vesk-tarrow.example/vesk-crypt";
       },
       "tools_selftest FAIL resolve_redirect: https://vesk-tarrow.example/vesk-crypt.html\n"},
      {"tools_selftest FAIL parse_ddg_lite: ",
       [](ToolsSelftestRun&, std::string& shown) {  // two hits
         // shown ends in a line feed, so the expected output ends with two.
         shown = "1. Raror Chat\nhttps://raror-chat.example/\n2. Raror Chat\nSelf-hosted chat\n";
         return false;
       },
       "tools_selftest FAIL parse_ddg_lite: 1. Raror Chat\nhttps://raror-chat.example/\n2. Raror Chat\n"
       "Self-hosted chat\n\n"},
      {"tools_selftest FAIL kestel identity/hw/parrot guard",
       [](ToolsSelftestRun&, std::string&) { return false; },  // a critic refusing every GPU draft
       "tools_selftest FAIL kestel identity/hw/parrot guard\n"},
  };
  for (const Swapped& swap : swaps) {
    SCOPED_TRACE(swap.label);
    // write_file runs first so notes.txt exists in the scratch workspace; kMustNotRun comes last.
    std::vector<ToolsCase> cases = {kRecordScratch, real_case("tools_selftest FAIL write_file: "),
                                    {swap.label, swap.broken}, kMustNotRun};
    later_case_ran = false;
    const CasesRun result = run(cases);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.out, swap.expected);
    EXPECT_FALSE(later_case_ran);
    // The scratch folder is removed on the failing path too.
    EXPECT_FALSE(platform::file_exists(last_scratch)) << last_scratch;
  }
}

TEST(ToolsSelftest, UnderTheKestelPersonaTheIdentityCaseFails) {
  base::set_shared_bot_name("Kestel");
  const CasesRun kestel = run({real_case("tools_selftest FAIL kestel identity/hw/parrot guard")});
  // The name is switched back before the second run, which must pass, and before any expectation
  // is checked.
  base::set_shared_bot_name("Nevo");
  EXPECT_FALSE(kestel.passed);
  EXPECT_EQ(kestel.out, "tools_selftest FAIL kestel identity/hw/parrot guard\n");
  const CasesRun nevo = run({real_case("tools_selftest FAIL kestel identity/hw/parrot guard")});
  EXPECT_TRUE(nevo.passed) << nevo.out;
}

// The two programs that must build and run go through the real compile-and-run
// path, sandbox included, to the fake compiler and its library of answers.
TEST(ToolsSelftest, TheCompiledProgramsPrintWhatTheirCasesExpect) {
  tools::knowledge_test::KnowledgeHome home;
  ASSERT_TRUE(home.ok());
  vesk_testing::ScopedEnv zrc("ZRC_BIN", vesk_testing::source_path("testing/fake_zrc").c_str());
  vesk_testing::ScopedEnv lib("ZRC_LIB", vesk_testing::source_path("testing/fake_zrc_lib").c_str());
  // Both cases go through the real compile-and-run path. The test passes only if the fake compiler
  // prints what each case expects.
  const CasesRun result = run({real_case("tools_selftest FAIL zorlan 3-SAT/spec: "),
                               real_case("tools_selftest FAIL edit_file/multifile zrc_run: ")});
  EXPECT_TRUE(result.passed) << result.out;
  EXPECT_EQ(result.out, kSummary);
}

TEST(ToolsSelftest, AFailingCompilerShowsItsBuildFailure) {
  platform::TempDir data("tselftest-data");
  ASSERT_TRUE(platform::make_dirs(data.path + "/lib"));
  const std::string failing = data.path + "/zrc";
  // The script prints its message and exits 1, so the build fails with that text.
  ASSERT_TRUE(platform::write_file(failing, "#!/bin/sh\necho 'zrc: broken compiler'\nexit 1\n", 0755));
  vesk_testing::ScopedEnv zrc("ZRC_BIN", failing.c_str());
  vesk_testing::ScopedEnv lib("ZRC_LIB", (data.path + "/lib").c_str());
  const CasesRun result = run({real_case("tools_selftest FAIL zorlan 3-SAT/spec: ")});
  EXPECT_FALSE(result.passed);
  // rfind at 0 checks that the output starts with the case label.
  EXPECT_EQ(result.out.rfind("tools_selftest FAIL zorlan 3-SAT/spec: ", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("broken compiler"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace selftest
