/*
 * Tests the scenario parser and its helpers with table rows. They cover which lines are rejected,
 * how wrongly typed or malformed members fall back, when a reply context counts as the agent's
 * own, where the fixture file is looked for, and how NEVO_REPLAY_RUNS is read.
 */
#include "selftest/replay_scenario.h"

#include <gtest/gtest.h>

#include <string>

#include "env/base/chat_record_testing.h"
#include "testing/test_server.h"

namespace selftest {
namespace {

using vesk_testing::ScopedEnv;

TEST(ReplayScenario, RequiredMembersAndTheirTypes) {
  // Each line misses exactly one requirement: valid JSON, an object, an asker, a string asker, or
  // nothing after the object.
  const char* skipped[] = {
      "", "not json", "[1]", R"({"name":"a","goal":"b"})", R"({"name":"a","goal":"b","asker":3})",
      R"({"name":"a","goal":"b","asker":"c"} trailing)",
  };
  for (const char* line : skipped) EXPECT_FALSE(parse_replay_scenario(line).has_value()) << line;

  // Here owner is a string and reply_ctx a number, so both fall back to their defaults. Of the
  // five hist elements only ["ana","hi"] and ["Nevo","yo","extra"] are usable.
  const std::optional<ReplayScenario> scenario = parse_replay_scenario(
      R"({"name":"mine","goal":"play","asker":"ana","owner":"true","reply_ctx":5,"game":"MineBot\nFishBot",)"
      R"("prev_q":"how?","hist":[["ana","hi"],["MineBot",3],"x",["Nevo","yo","extra"],["only"]]})");
  ASSERT_TRUE(scenario.has_value());
  EXPECT_EQ(scenario->name, "mine");
  EXPECT_FALSE(scenario->owner) << "only JSON true";
  EXPECT_EQ(scenario->reply_ctx, "");
  // The bot name is given in lower case here, so the expected own mark on "Nevo" shows the history
  // comparison ignores case.
  EXPECT_EQ(replay_records(*scenario, "nevo"), (base::ChatRecords{{"ana: hi"}, {"Nevo: yo", true}}))
      << "a scenario names the agent by the persona's name";
  EXPECT_EQ(scenario->game, "MineBot\nFishBot");
  EXPECT_EQ(scenario->prev_q, "how?");
  EXPECT_FALSE(scenario->prev_reply.has_value());
  EXPECT_FALSE(scenario->rows.has_value());
  EXPECT_TRUE(parse_replay_scenario(R"({"name":"a","goal":"b","asker":"c","owner":true})")->owner);
}

TEST(ReplayScenario, TheReplyContextIsTheAgentsOwnUnderThePersonasName) {
  const struct {
    const char* reply_ctx;
    bool own;
  } rows[] = {{"Nevo: part one", true}, {"nevo: part one", false}, {"Nevo:part one", false}, {"ana: Nevo: x", false},
              {"", false}};
  for (const auto& row : rows) {
    ReplayScenario scenario;
    scenario.reply_ctx = row.reply_ctx;
    EXPECT_EQ(replay_reply_context(scenario, "Nevo"), (base::ChatRecord{row.reply_ctx, row.own})) << row.reply_ctx;
  }
}

TEST(ReplayScenario, FixtureFileBesideTheScenarioFile) {
  ReplayScenario scenario;
  scenario.name = "mine";
  EXPECT_EQ(replay_fixture_path("scenarios.jsonl", scenario), "mine.jsonl");
  EXPECT_EQ(replay_fixture_path("/srv/replay/s.jsonl", scenario), "/srv/replay/mine.jsonl");
  scenario.rows = "shared";
  EXPECT_EQ(replay_fixture_path("./s.jsonl", scenario), "./shared.jsonl");
}

TEST(ReplayScenario, RunsFromTheEnvironment) {
  struct Row {
    const char* value;  // nullptr: unset
    int64_t runs;
  };
  // The rows cover unset, blanks around the number, a leading plus, and zero and negatives taken
  // as they are. The rest fall back to 3: non-numeric, empty, trailing junk, and a value past
  // int64.
  const Row rows[] = {{nullptr, 3}, {" 2 ", 2}, {"\t+4\n", 4}, {"0", 0}, {"-1", -1},
                      {"x", 3},     {"", 3},    {"2x", 3},     {"99999999999999999999", 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    // Each row sets the variable, or unsets it for nullptr, only for its own iteration.
    ScopedEnv runs("NEVO_REPLAY_RUNS", row.value);
    EXPECT_EQ(replay_run_count(), row.runs);
  }
}

}  // namespace
}  // namespace selftest
