// The environment self-test as the program runs it: with --selftest as its
// first stage, and once at every other start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/agent_process.h"
#include "testing/test_server.h"

namespace {

// The fixtures shipped in the source tree; use_fixtures copies them into the temporary root.
const std::string shipped = std::string(VESK_SOURCE_DIR) + "/zorlan/env/fixtures.jsonl";
const std::string testdata = std::string(VESK_SOURCE_DIR) + "/selftest/testdata/";
// The summary expected as the first line of a --selftest run on the shipped fixtures.
const std::string shipped_summary = "env selftest: 19 fixtures, 0 unreadable, 3 pressable controls ok\n";

class SelftestMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home.path.empty());
    ASSERT_FALSE(root.path.empty());
    // Lays out the root the program reads: the root seal under vesk/a1, and zorlan/env for the
    // fixtures.
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    ASSERT_TRUE(platform::make_dirs(root.path + "/zorlan/env"));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
  }

  void use_fixtures(const std::string& source) {
    // value_or("") turns a missing source into an empty string, which the next assertion fails on.
    const std::string bytes = platform::read_file(source).value_or("");
    ASSERT_FALSE(bytes.empty()) << source;
    ASSERT_TRUE(platform::write_file(root.path + "/zorlan/env/fixtures.jsonl", bytes));
  }

  int run(const std::vector<std::string>& arguments) {
    const char* path = std::getenv("PATH");
    vesk_testing::AgentProcess agent(std::string(VESK_BINARY_DIR) + "/bin/skarvel",
                                     {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.path,
                                      "VESK_AI_ROOT=" + root.path, "NEVO_LAZY_LOAD=1"},
                                     home.path, arguments);
    const int status = agent.wait_exit(vesk_testing::patience_s);
    out = agent.out;
    err = agent.err;
    return status;
  }

  platform::TempDir home{"selftest-home"};
  platform::TempDir root{"selftest-root"};
  std::string out;
  std::string err;
};

TEST_F(SelftestMode, ShippedFixturesPassBeforeTheToolsStage) {
  use_fixtures(shipped);
  run({"--selftest"});
  ASSERT_TRUE(out.starts_with(shipped_summary)) << out;
  // Output beyond the fixture summary shows that the tools stage ran after it.
  EXPECT_GT(out.size(), shipped_summary.size()) << "the tools self-test ran after it";
  EXPECT_EQ(err, "");
}

TEST_F(SelftestMode, FailedFixturesEndTheModeBeforeTheToolsStage) {
  use_fixtures(testdata + "mixed_fixtures.jsonl");
  // Failed fixtures end --selftest with status 1, and the output matches the stored expectation
  // exactly.
  EXPECT_EQ(run({"--selftest"}), 1);
  EXPECT_EQ(out, platform::read_file(testdata + "mixed_fixtures.out").value_or("<missing>"));
  EXPECT_EQ(err, "");
}

TEST_F(SelftestMode, EveryOtherStartRunsItOnceAndGoesOn) {
  use_fixtures(testdata + "mixed_fixtures.jsonl");
  // Status 2 here comes after the self-test output, from the missing credentials reported below,
  // not from the failed fixtures.
  EXPECT_EQ(run({}), 2) << "a failed self-test does not stop the start";
  const std::string expected = platform::read_file(testdata + "mixed_fixtures.out").value_or("<missing>");
  // The self-test output comes first, then the missing-credentials line naming the settings file
  // under HOME.
  EXPECT_EQ(out, expected + "Nevo missing Raror credentials in " + home.path + "/.config/vesk/nevo.env\n");
}

}  // namespace
