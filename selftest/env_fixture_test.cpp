/*
 * Runs single fixture lines through env_fixture_check with stdout captured. Each test checks the
 * kind chosen for a mix of members, the failure count and the exact printed lines. Every test runs
 * under GameMemoryTest, and the later ones read the game memory's tables after a story and count
 * rendered controls.
 */
#include "selftest/env_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env/core/game_knowledge.h"
#include "env/core/game_memory_testing.h"
#include "platform/files.h"

namespace selftest {
namespace {

struct Checked {
  EnvSelftestCounts counts;
  std::string out;
};

// A line that fails to parse is reported and returns zero counts without running, so that row's
// fixtures check fails too.
Checked check(const std::string& line) {
  const std::optional<platform::JsonValue> fixture = platform::json_parse(line);
  EXPECT_TRUE(fixture.has_value()) << line;
  Checked checked;
  if (!fixture) return checked;
  ::testing::internal::CaptureStdout();
  env_fixture_check(*fixture, checked.counts);
  checked.out = ::testing::internal::GetCapturedStdout();
  return checked;
}

class EnvFixture : public env::game_memory_testing::GameMemoryTest {};

TEST_F(EnvFixture, KindsAndExpectations) {
  // Notable rows: the "!a" row listed in both allow and deny fails only on allow, because its gate
  // comes from an empty history rather than from printed. The row with no steps matches its empty
  // outcomes but still fails twice, on the rule and on the catalog entry it expected to be
  // learned.
  const struct {
    const char* label;
    std::string line;
    int64_t failures;
    std::string out;
  } rows[] = {
      {"a session fixture ignores the gate members",
       R"({"hist":[],"users":"Rockhop","msg":"hi","printed":"x","allow":["!zz"],"deny":["x"]})", 0, ""},
      {"an empty history is present", R"({"hist":[],"users":"Rockhop","msg":"hi there","session":true})", 1,
       "env selftest: game session should be true for: hi there\n"},
      {"only a JSON boolean is an expectation", R"({"hist":[],"users":"Rockhop","msg":"play","session":"false"})",
       0, ""},
      {"a gate fixture runs no steps",
       R"({"printed":"!a","steps":[{"cmd":"mine","obs":"You need a pick","who":"R"}],"outcomes":"zz","allow":["!a"]})",
       0, ""},
      {"history pairs of another shape add nothing",
       R"({"hist":[["Rockhop"],["Rockhop",5],"x",["Rockhop","!b","!c"]],"users":"Rockhop","allow":["!b","!c"]})", 1,
       "env selftest: should allow !c\n"},
      {"history wins over printed text", R"({"hist":[],"users":"Rockhop","printed":"!a","deny":["!a"],"allow":["!a"]})",
       1, "env selftest: should allow !a\n"},
      {"only string elements are checked", R"({"printed":"!a","allow":[5,"!a",null],"deny":{"x":"!a"}})", 0, ""},
      {"no steps, no outcomes",
       R"({"steps":[],"outcomes":"","rules":["before x"],"catalog":["!x"]})", 2,
       "env selftest: game memory should have learned: before x\nenv selftest: catalog should list: !x\n"},
      {"steps of another kind play nothing", R"({"steps":{"cmd":"x"},"outcomes":"ok"})", 1,
       "env selftest: game memory outcomes  but expected ok\n"},
      {"blank content", R"({"content":" \t"})", 1, ""},
      {"no controls demanded", R"({"content":"hi","components":[]})", 0, ""},
      {"no members at all", R"({})", 1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const Checked checked = check(row.line);
    EXPECT_EQ(checked.counts.fixtures, 1);
    EXPECT_EQ(checked.counts.failures, row.failures);
    EXPECT_EQ(checked.out, row.out);
  }
  // The gate row carried steps, and the empty lessons show they never ran.
  EXPECT_EQ(env::game_knowledge().lessons, "") << "the gate fixture's steps did not run";
}

TEST_F(EnvFixture, APrerequisiteStoryLeavesItsExactRules) {
  // Takes the whole line of the source tree's fixture file that holds "You bought a pickaxe.",
  // from just after the newline before it up to the next newline.
  const std::string file = platform::read_file(std::string(VESK_SOURCE_DIR) + "/zorlan/env/fixtures.jsonl").value_or("");
  const std::size_t at = file.find("You bought a pickaxe.");
  ASSERT_NE(at, std::string::npos);
  const std::size_t start = file.rfind('\n', at) + 1;
  const Checked checked = check(file.substr(start, file.find('\n', at) - start));
  EXPECT_EQ(checked.counts.failures, 0) << checked.out;
  // This is the exact rule table the story leaves, one tab-separated row per rule.
  EXPECT_EQ(env::game_knowledge().rules,
            "before mine\tthe game answered: You need a pickaxe first.\t1\t0\t1700000000\t1700000000\n"
            "do buy pickaxe before mine\tonly when mine is answered with: the game answered: You need a pickaxe "
            "first. (buy pickaxe fixed that once; while mine works, do not send buy pickaxe for it)\t1\t0\t"
            "1700000000\t1700000000\n");
  EXPECT_EQ(env::game_knowledge().need_list, "");
  EXPECT_FALSE(env::game_knowledge().memory_on) << "marked not loaded, its tables left for later fixtures";
}

TEST_F(EnvFixture, ControlsAreCounted) {
  // Two buttons and a menu sit in one row. The rendering yields three control lines, and nothing
  // fails because controls were rendered.
  const Checked checked = check(
      R"({"components":[{"components":[{"label":"A","custom_id":"a"},{"label":"B","custom_id":"b","disabled":true},)"
      R"({"custom_id":"m","options":[{"label":"X","value":"x"},{"label":"Y","value":"y"}]}]}]})");
  EXPECT_EQ(checked.counts.failures, 0);
  EXPECT_EQ(checked.counts.controls, 3);
}

}  // namespace
}  // namespace selftest
