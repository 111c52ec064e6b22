/*
 * Table-driven tests of latest_ok_time, pre_send_gate and cooldown_gate, fed through the shared
 * game_knowledge rules and lessons text, the cooldown_table and a hand-built log of EnvStep
 * entries. The rule and lesson helpers build the same tab-separated rows the gates read. The
 * GateTest fixture provides kNow and the slept record of clock-seam sleeps. Each table row
 * overwrites every piece of shared state it uses before calling a gate, so no row sees what the
 * one before it set.
 */
#include "env/core/pre_send_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/core/game_knowledge.h"
#include "env/core/gate_testing.h"
#include "env/core/row_readers.h"

namespace env {
namespace {

using gate_testing::kNow;
using gate_testing::slept;

// A rules row: head, text, seen, against, last, made.
std::string rule(const std::string& head, const std::string& text, int seen, int against, int64_t last = 100) {
  // Fields are head, text, seen, against, last and a fixed made of 50; the default last of 100 is
  // what the "ok lesson as old as the rule" rows compare against.
  return head + "\t" + text + "\t" + std::to_string(seen) + "\t" + std::to_string(against) + "\t" +
         std::to_string(last) + "\t50\n";
}

// A lessons row: situation, move, outcome, effect, times, against, last, made.
std::string lesson(const std::string& move, const std::string& outcome, int64_t last) {
  // The last time lands in field 6, the field latest_ok_time reads; situation "any", effect
  // "done", times 1 and against 0 are fixed.
  return "any\t" + move + "\t" + outcome + "\tdone\t1\t0\t" + std::to_string(last) + "\t50\n";
}

// logged_at is in the same seconds as kNow: the cooldown rows call 498 "2 s ago".
EnvStep step(const std::string& command, bool was_sent, const std::string& outcome = "", double at = 0) {
  EnvStep entry;
  entry.command = command;
  entry.was_sent = was_sent;
  entry.outcome = outcome;
  entry.logged_at = at;
  return entry;
}

using PreSendGate = gate_testing::GateTest;

// Trace: the need row (900), the "mine deep" row (800) and the rows at 300 and 200 lose to the
// "start" row at 700, since only move and outcome are checked; a start value of 1000 is already
// above every ok row and stays.
TEST_F(PreSendGate, LatestOkTimeTakesTheNewestOkOfTheCommand) {
  const std::string lessons = lesson("mine", "ok", 300) + lesson("mine", "need", 900) + lesson("mine deep", "ok", 800) +
                              "start\tmine\tok\tx\t1\t0\t700\t1\n" + lesson("mine", "ok", 200);
  int64_t latest = 0;
  latest_ok_time(lessons, "mine", latest);
  EXPECT_EQ(latest, 700) << "any situation counts, other outcomes and moves do not";
  latest = 1000;
  latest_ok_time(lessons, "mine", latest);
  EXPECT_EQ(latest, 1000) << "never lowered";
}

TEST_F(PreSendGate, ANeedLearnedEarlierHoldsTheCommandUntilItIsMet) {
  const std::string need = rule("before mine", "the game answered: You need a pickaxe. Use !buy", 1, 0);
  const std::string refusal =
      "(not sent yet: in earlier runs the game answered it with: the game answered: You need a pickaxe. Use !buy. "
      "Do what it needs first, for example send: !buy)";
  struct Row {
    const char* label;
    std::string rules;
    std::string lessons;
    std::vector<EnvStep> log;
    bool refused;
    std::string message;
    std::string suggestion;
  };
  // The refusal quotes the rule's text and, when that text holds a command-like token ("!buy"),
  // offers it; suggestion stays empty unless a strong "do <p> before mine" rule exists. An ok
  // lesson at 101 outdates the rule's last of 100, but one at 100 does not. Seen 1 with against 1
  // scores 0.5, below the 0.6 threshold, so that prerequisite neither meets the need when sent nor
  // gives a suggestion.
  const std::vector<Row> rows = {
      {"no rule", "", "", {}, false, "", ""},
      {"a rule seen once and contradicted once scores 0.5",
       rule("before mine", "the game answered: no", 1, 1), "", {}, false, "", ""},
      {"a rule seen once, never contradicted", need, "", {}, true, refusal, ""},
      {"no command-like token in the rule's text", rule("before mine", "the game answered: You need a pickaxe", 1, 0),
       "", {}, true,
       "(not sent yet: in earlier runs the game answered it with: the game answered: You need a pickaxe. Do what it "
       "needs first)",
       ""},
      {"an ok lesson newer than the rule", need, lesson("mine", "ok", 101), {}, false, "", ""},
      {"an ok lesson as old as the rule", need, lesson("mine", "ok", 100), {}, true, refusal, ""},
      {"a prerequisite rule and no send of it", need + rule("do buy pickaxe before mine", "only when", 1, 0), "", {},
       true, refusal, "buy pickaxe"},
      {"the prerequisite was sent in this run", need + rule("do buy pickaxe before mine", "only when", 1, 0), "",
       {step("buy pickaxe", true, "ok")}, false, "", ""},
      {"the prerequisite was only refused", need + rule("do buy pickaxe before mine", "only when", 1, 0), "",
       {step("buy pickaxe", false)}, true, refusal, "buy pickaxe"},
      {"a weak prerequisite rule gives no suggestion", need + rule("do buy pickaxe before mine", "only when", 1, 1), "",
       {step("buy pickaxe", true, "ok")}, true, refusal, ""},
      {"the command got an ok in this run", need, "", {step("mine", true, "ok")}, false, "", ""},
  };
  // message and suggestion are fresh empty strings each row, as pre_send_gate requires.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    game_knowledge().rules = row.rules;
    game_knowledge().lessons = row.lessons;
    std::string message;
    std::string suggestion;
    EXPECT_EQ(pre_send_gate("mine", row.log, message, suggestion), row.refused);
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(suggestion, row.suggestion);
  }
}

TEST_F(PreSendGate, CooldownsOfTheGameAreWaitedOutUpTo15SecondsAndReportedBeyond) {
  struct Row {
    const char* label;
    std::string cooldowns;
    std::string rules;
    std::vector<EnvStep> log;
    double result;
    std::vector<double> slept;
    std::string line;
  };
  // A cooldown_table row is the command's first word and the ready time in milliseconds, derived
  // from kNow so that millis is the time left.
  const auto ready_in = [&](int64_t millis) { return "mine\t" + std::to_string(kNow * 1000 + millis) + "\n"; };
  const std::string learned = rule("cooldown mine", "7 s: the game asked to wait before mine again", 1, 0);
  // Both 5 s cases expect a 5.3 s sleep, so the gate sleeps 0.3 s past the remaining time. A
  // second "mine\t0" row cancels the first. "mine deep" counts as a send of mine but "miner" does
  // not, and a refused step is no send. A send at 490 (10 s ago) has outlived the 7 s cooldown. A
  // 60 s learned wait is cut to 15.0, and a rule seen 0 times against 1 is ignored.
  const std::vector<Row> rows = {
      {"ready in 20 s", ready_in(20000), "", {}, 20.0, {}, ""},
      {"ready in 5 s", ready_in(5000), "", {}, 0, {5.3}, "env wait 5.3 s until mine is ready\n"},
      {"a cancelled wait", ready_in(5000) + "mine\t0\n", "", {}, 0, {}, ""},
      {"a learned cooldown after a send 2 s ago", "", learned, {step("mine deep", true, "ok", 498)}, 0, {5.3},
       "env wait 5.3 s for mine cooldown\n"},
      {"miner is another command", "", learned, {step("miner", true, "ok", 498)}, 0, {}, ""},
      {"a refused mine is no send", "", learned, {step("mine", false, "", 498)}, 0, {}, ""},
      {"a learned cooldown already over", "", learned, {step("mine", true, "ok", 490)}, 0, {}, ""},
      {"a long learned cooldown waits 15 s at most", "", rule("cooldown mine", "60 s: wait", 1, 0),
       {step("mine", true, "ok", 499)}, 0, {15.0}, "env wait 15.0 s for mine cooldown\n"},
      {"a weak learned rule", "", rule("cooldown mine", "7 s: wait", 0, 1), {step("mine", true, "ok", 498)}, 0, {},
       ""},
  };
  // slept is cleared and stdout captured per row so each row's sleeps and "env wait" line are
  // checked alone; the 0.0005 tolerance absorbs floating-point seconds.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    cooldown_table() = row.cooldowns;
    game_knowledge().rules = row.rules;
    slept.clear();
    testing::internal::CaptureStdout();
    const double result = cooldown_gate("mine now", row.log);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.line);
    EXPECT_DOUBLE_EQ(result, row.result);
    ASSERT_EQ(slept.size(), row.slept.size());
    for (std::size_t i = 0; i < slept.size(); ++i) EXPECT_NEAR(slept[i], row.slept[i], 0.0005);
  }
}

}  // namespace
}  // namespace env
