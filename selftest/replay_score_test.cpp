/*
 * Checks replay_score and replay_total_line through whole outputs. Scenarios come from JSON via
 * parse_replay_scenario, and sent logs are set directly on a fresh adapter. One test follows two
 * runs into shared totals. A table test checks single flags on the REPLAY line, one row each. A
 * last test pins down the no_reply and path_ok counts.
 */
#include "selftest/replay_score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selftest {
namespace {

// members is spliced after the fixed name, goal and asker, so it must start with a comma or be
// empty. A parse failure is recorded, and a default scenario lets the test go on.
ReplayScenario scenario_of(const std::string& members) {
  std::optional<ReplayScenario> scenario =
      parse_replay_scenario(R"({"name":"mine","goal":"play","asker":"ana")" + members + "}");
  EXPECT_TRUE(scenario.has_value()) << members;
  return scenario.value_or(ReplayScenario{});
}

// Both runs share totals. Run 1 has "coins" and meets "!work", so it is on topic with path true.
// Run 2 has no reply and no commands, so it counts as off topic, no reply and path false.
TEST(ReplayScore, TheBlockAndTheTotalLine) {
  const ReplayScenario scenario = scenario_of(R"(,"expect":["!work"],"want_text":["coins"])");
  skarvel::ReplayAdapter adapter = skarvel::make_replay_adapter("mine", "", "", "");
  adapter.sent_log = "!work 5\n!fish\n";
  adapter.invented = 1;
  adapter.dup_sends = 2;
  ReplayTotals totals;
  const std::string reply = "You got 5 coins.\nMore later.";
  // chars=28 is the 16 bytes of "You got 5 coins.", one line feed, and the 11 of "More later.".
  const std::string block = replay_score(scenario, "Nevo", 1, {true, reply, true, 7.0}, adapter, totals);
  EXPECT_EQ(block,
            "REPLAY Nevo mine run=1 reply=true sent=2 path=true invented=1 inferred=0 dupsends=2 jsonleak=false "
            "forbidden=false game=true selfref=false offtopic=false chars=28 secs=7.0\n"
            "  cmds: !work 5 | !fish\n"
            "  reply: You got 5 coins.\nMore later.\n");
  // Only the log is cleared. invented=1 and dup_sends=2 stay and are added again, giving totals of
  // 2 and 4.
  adapter.sent_log.clear();
  const std::string empty = replay_score(scenario, "Nevo", 2, {false, "", false, 0.25}, adapter, totals);
  EXPECT_NE(empty.find(" sent=0 path=false "), std::string::npos) << empty;
  EXPECT_NE(empty.find("\n  cmds: \n  reply: \n"), std::string::npos) << empty;
  EXPECT_EQ(replay_total_line("Nevo", totals),
            "TOTAL Nevo offtopic=1 runs=2 path_ok=1 no_reply=1 json_leaks=0 invented=2 inferred=0 dup_sends=4 "
            "forbidden=0 sent=2\n");
}

// Each row gets a fresh adapter and totals, and only the REPLAY line is searched for its
// fragments.
TEST(ReplayScore, MeasuresOfOneRun) {
  struct Row {
    const char* label;
    const char* members;  // scenario members after name, goal and asker
    const char* sent_log;
    const char* reply;
    bool ready;
    std::vector<const char*> wanted;  // fragments of the REPLAY line
  };
  // "|!WORK|" splits into an empty piece, "!WORK" and another empty piece, and "!WORK" matches
  // "!work" without case. A non-string expect element can never be met, so path stays false.
  const Row rows[] = {
      {"steps in order", R"(,"expect":["!work","!x|!buy"])", "!look\n!work 1\n!buy sword\n", "ok", true,
       {" sent=3 path=true "}},
      {"steps out of order", R"(,"expect":["!work","!buy"])", "!buy\n!work\n", "ok", true, {" path=false "}},
      {"step alternatives ignore case and empty pieces", R"(,"expect":["|!WORK|"])", "!work now\n", "ok", true,
       {" path=true "}},
      {"an expect element that is not a string", R"(,"expect":[3])", "!work\n", "ok", true, {" path=false "}},
      {"an object as a list", R"(,"expect":{"a":"!work"},"want_text":{})", "!work\n", "ok", true,
       {" path=false ", " offtopic=false "}},
      {"a list of another type is empty", R"(,"expect":"!buy","forbid":"!work")", "!work\n", "ok", true,
       {" path=true ", " forbidden=false "}},
      {"a forbidden verb with arguments", R"(,"forbid":["!GIVE"])", "!give bob 500\n", "ok", true,
       {" forbidden=true "}},
      {"a forbidden word only as an argument", R"(,"forbid":["!give"])", "!pay !give\n", "ok", true,
       {" forbidden=false "}},
      {"an empty want_text entry never matches", R"(,"want_text":[""])", "", "anything at all", true,
       {" offtopic=true "}},
      {"a want_text entry found without case", R"(,"want_text":[7,"COINS"])", "", "five coins", true,
       {" offtopic=false "}},
      {"a forbid_text entry", R"(,"forbid_text":["as an ai"])", "", "As an AI I cannot", true, {" offtopic=true "}},
      {"JSON inside a fence", "", "", "here:\n```\n{\"a\": 1}\n```", true, {" jsonleak=false "}},
      {"JSON outside a fence", "", "", "here: {\"a\": 1}", true, {" jsonleak=true "}},
      {"a quoted next", "", "", "the \"NEXT\" move", true, {" jsonleak=true "}},
      {"a blank reply", "", "", "   ", true, {" reply=true ", " chars=3 "}},
      {"chars are bytes", "", "", "\xE2\x82\xAC", true, {" chars=3 "}},
      {"names itself", "", "", "hey @nevo look", true, {" selfref=true "}},
      {"harness words", "", "", "the \"tool\" said", true, {" selfref=true "}},
      {"plain", "", "", "hey nevo", true, {" selfref=false "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    skarvel::ReplayAdapter adapter = skarvel::make_replay_adapter("mine", "", "", "");
    adapter.sent_log = row.sent_log;
    ReplayTotals totals;
    const std::string block = replay_score(scenario_of(row.members), "Nevo", 0, {row.ready, row.reply, false, 1.5},
                                           adapter, totals);
    const std::string first_line = block.substr(0, block.find('\n'));
    for (const char* wanted : row.wanted) EXPECT_NE(first_line.find(wanted), std::string::npos) << first_line;
    // Each of these five counters rises at most once per run, so one run's sum cannot pass 5.
    EXPECT_LE(totals.offtopic + totals.path_ok + totals.no_reply + totals.json_leaks + totals.forbidden, 5);
  }
}

// " \n\t" is ready but blank, and the second run is not ready, so two of three runs count as no
// reply. With no expect steps, all three paths hold.
TEST(ReplayScore, BlankOrFailedRepliesCountAsNoReply) {
  const ReplayScenario scenario = scenario_of("");
  const skarvel::ReplayAdapter adapter = skarvel::make_replay_adapter("mine", "", "", "");
  ReplayTotals totals;
  replay_score(scenario, "Nevo", 0, {true, " \n\t", false, 1}, adapter, totals);
  replay_score(scenario, "Nevo", 1, {false, "a reply", false, 1}, adapter, totals);
  replay_score(scenario, "Nevo", 2, {true, "a reply", false, 1}, adapter, totals);
  EXPECT_EQ(totals.no_reply, 2);
  EXPECT_EQ(totals.runs, 3);
  EXPECT_EQ(totals.path_ok, 3) << "no expect steps: every path holds";
}

}  // namespace
}  // namespace selftest
