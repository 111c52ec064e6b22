/*
 * Tests the send gates by building an action log of sent and refused entries, running send_gates
 * on one chosen command, and checking the refusal text, what goes to the send, the captured stdout
 * and the sleeps. The gate helper resets the RunState on each call, so rows never share a log, a
 * refusal streak or a next command. The fixture's printed text and the global game knowledge set
 * by a test do carry into its later calls. The table rows pair each refusing case with a neighbour
 * that passes because of one changed detail.
 */
#include "env/core/send_gates.h"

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

// The same text after_send logs for an empty answer; two sent entries of one command with this
// reply make the gates refuse it.
const std::string kNoAnswer = "(nothing came back within 10 s)";

// Builds a sent log entry with outcome "ok" by default; the note is where a changed number such as
// "coins +1" is recorded.
EnvStep sent(const std::string& command, const std::string& reply, const std::string& note = "",
             const std::string& outcome = "ok") {
  EnvStep entry;
  entry.command = command;
  entry.was_sent = true;
  entry.reply = reply;
  entry.outcome = outcome;
  entry.note = note;
  return entry;
}

// Builds an unsent entry, was_sent left at its default. In the two-silent-sends row it sits
// between the sends, so the gate looks past refusals.
EnvStep refused(const std::string& command) {
  EnvStep entry;
  entry.command = command;
  entry.reply = "(not sent: ...)";
  return entry;
}

// Builds breaks+1 lines, so lines(11) holds 11 line breaks; lines(2, "stat") is "stat 0\nstat
// 1\nstat 2".
std::string lines(int breaks, const std::string& word = "line") {
  std::string text = word + " 0";
  for (int i = 1; i <= breaks; ++i) text += "\n" + word + " " + std::to_string(i);
  return text;
}

class SendGates : public gate_testing::GateTest {
 protected:
  // Runs the gates on the command after the log; the refusal text, or "" when
  // it passed (with what goes to the send in `to_send`).
  std::string gate(const std::vector<EnvStep>& log, const std::string& command, bool owner = true) {
    // A fresh RunState keeps a streak or log from an earlier row out of this call.
    run = RunState{};
    run.action_log = log;
    run.asker_is_owner = owner;
    run.printed_text = printed;
    run.next_command = command;
    StepView step;
    // The gates read the previous sent entry through step.last, so it is filled from the log just
    // as latest_sent finds it.
    step.last = latest_sent(run.action_log);
    // Captures stdout so the "env plan", "env hold" and "env wait" lines the gates print can be
    // compared.
    testing::internal::CaptureStdout();
    const GateVerdict verdict = send_gates(run, step);
    output = testing::internal::GetCapturedStdout();
    to_send = run.next_command;
    if (verdict == GateVerdict::pass) {
      EXPECT_EQ(run.action_log.size(), log.size());
      return "";
    }
    // A refusal appends exactly one unsent entry under run.next_command, which may be a
    // prerequisite's name, and takes the streak from 0 to 1.
    EXPECT_EQ(run.action_log.size(), log.size() + 1);
    EXPECT_EQ(run.refusal_streak, 1);
    EXPECT_FALSE(run.action_log.back().was_sent);
    EXPECT_EQ(run.action_log.back().command, run.next_command);
    return run.action_log.back().reply;
  }

  RunState run;
  // The default printed text names !buy; the prerequisite test narrows it to show that only a
  // printed command may take the chosen one's place.
  std::string printed = "Commands: !work !mine !buy <item>";
  std::string output;
  std::string to_send;
};

TEST_F(SendGates, ANewLineIsALongerLineNotSeenYet) {
  struct Row {
    const char* label;
    const char* reply;
    const char* seen;
    bool result;
  };
  // "abc" is unseen but only 3 bytes, so it does not count, while "abcd" does; folding lets "You
  // EARNED 5" match "you earned 5", and trimming lets " coins: 12 " match "Coins: 12".
  const Row rows[] = {
      {"empty reply", "", "anything", false},
      {"every line seen, case folded", "You EARNED 5\n  coins: 12 \n", "you earned 5 ... Coins: 12", false},
      {"a line of 3 bytes does not count", "abc\nYou earned 5", "you earned 5", false},
      {"a line of 4 bytes that was not seen", "abcd\nYou earned 5", "you earned 5", true},
      {"trimmed before the look-up", "\t You earned 5 \r", "You earned 5", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(reply_has_new_line(row.reply, row.seen), row.result);
  }
}

TEST_F(SendGates, EachGateRefusesWithItsTextAndPassesItsNeighbour) {
  const std::string nothing_twice =
      "(not sent: it answered nothing twice in this run, so it does not work here; use something else)";
  const std::string just_opened =
      "(not sent: you just opened that; press one of its <Label> controls or send a different command)";
  const std::string help_ran =
      "(not sent: help already ran in this session and its commands are in your log; execute a real action or set "
      "done)";
  const std::string page_again =
      "(not sent: you just opened that status/info page; take an action or set done instead of re-opening it "
      "back-to-back)";
  const std::string same_page =
      "(not sent: you opened that page twice and it said exactly the same, and nothing about you has changed since; "
      "its text is in your log, so do something else)";
  const std::string same_reply =
      "(not sent: that command gave exactly the same reply three times in a row, so sending it again changes "
      "nothing; do something else)";
  const std::string nothing_new =
      "(not sent: last time it brought nothing new; try a different command from the printed text)";
  // A reply as after_send logs one that brought nothing new: the prefix, then five lines.
  const std::string stale = std::string(kNothingNewPrefix) + lines(4);
  const std::string page = lines(4, "stat");
  struct Row {
    const char* label;
    std::vector<EnvStep> log;
    const char* command;
    std::string refusal;  // "" when it passes
  };
  // The thresholds traced: a help of 121 bytes refuses a later help but 120 bytes passes, and
  // "?help", "HELP" and " help " count alike. A page of 11 line breaks is refused right after
  // itself, but one of 10 passes. A note on the newest send reopens a page, but one between two
  // equal openings does not. Three equal replies, with the repeat prefix ignored, refuse even a
  // command with another argument.
  const std::vector<Row> rows = {
      {"first step: every log gate passes, help too", {}, "help", ""},
      {"two silent sends", {sent("!dig", kNoAnswer), refused("!dig"), sent("!dig", kNoAnswer)}, "!dig", nothing_twice},
      {"one silent send", {sent("!dig", kNoAnswer), refused("!dig"), sent("!work", kNoAnswer)}, "!dig", ""},
      {"the menu just opened", {sent("!menu", "Pick one: <Buy> <Sell>")}, "!menu", just_opened},
      {"the menu changed a number", {sent("!menu", "Pick one: <Buy> <Sell>", "coins +1")}, "!menu", ""},
      {"help after a help of 121 bytes", {sent("?help", std::string(121, 'h'))}, "HELP", help_ran},
      {"help after a help of 120 bytes", {sent("?help", std::string(120, 'h'))}, "HELP", ""},
      {"help after a help that failed", {sent("?help", std::string(121, 'h'), "", "fail")}, " help ", ""},
      {"a page of 11 line breaks again", {sent("!stats", lines(11))}, "!stats", page_again},
      {"the newest send in other letters, after this page",
       {sent("!stats", lines(11)), sent("!Stats", "Coins: 5")},
       "!stats",
       page_again},
      {"a page of 10 line breaks again", {sent("!stats", lines(10))}, "!stats", ""},
      {"a shop page skips gate 4", {sent("!Shop", lines(11))}, "!Shop", ""},
      {"the same page twice", {sent("!stats", page), sent("!work", "ok"), sent("!stats", page)}, "!stats", same_page},
      {"the same page twice, once marked as a repeat",
       {sent("!stats", page), sent("!stats", std::string(kNothingNewPrefix) + page)},
       "!stats",
       same_page},
      {"a number changed after the second opening",
       {sent("!stats", page), sent("!stats", page), sent("!work", "You earned 5", "coins +5")},
       "!stats",
       ""},
      {"a number changed between the openings",
       {sent("!stats", page), sent("!work", "You earned 5", "coins +5"), sent("!stats", page)},
       "!stats",
       same_page},
      {"three equal replies to buy", {sent("buy a", "Sold out"), sent("buy b", "Sold out"), sent("buy c", "Sold out")},
       "buy d", same_reply},
      {"three equal cores, one with the repeat prefix",
       {sent("buy a", "Sold out"), sent("buy b", std::string(kNothingNewPrefix) + "Sold out"),
        sent("buy c", "Sold out")},
       "buy d",
       same_reply},
      {"the third reply differs",
       {sent("buy a", "Sold out"), sent("buy b", "Sold out"), sent("buy c", "Bought c")},
       "buy d",
       ""},
      {"nothing new last time", {sent("!list", stale)}, "!list", nothing_new},
      {"nothing new after it either", {sent("!list", stale), sent("!log", stale)}, "!list", nothing_new},
      {"something new since", {sent("!list", stale), sent("!work", "You earned 5")}, "!list", ""},
      {"a stale page whose send changed a number", {sent("!list", stale, "coins +1")}, "!list", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(gate(row.log, row.command), row.refusal);
    // With no learned prerequisite, a passing command goes to the send unchanged.
    if (row.refusal.empty()) {
      EXPECT_EQ(to_send, row.command);
    }
  }
}

TEST_F(SendGates, ALearnedPrerequisiteThatWasPrintedTakesTheCommandsPlace) {
  // A learned rule row saying what the game answered before !mine, with tab-separated fields.
  const std::string need =
      "before !mine\tthe game answered: You need a pickaxe. Use !buy pickaxe\t1\t0\t100\t50\n";
  const std::string refusal =
      "(not sent yet: in earlier runs the game answered it with: the game answered: You need a pickaxe. Use !buy "
      "pickaxe. Do what it needs first, for example send: !buy)";
  // With the "do ... before" row and !buy printed, the gate swaps in "!buy pickaxe" and prints the
  // plan line.
  game_knowledge().rules = need + "do !buy pickaxe before !mine\tonly when\t1\t0\t100\t50\n";
  EXPECT_EQ(gate({}, "!mine"), "");
  EXPECT_EQ(to_send, "!buy pickaxe");
  EXPECT_EQ(output, "env plan: !buy pickaxe before !mine (learned)\n");

  // With !buy no longer printed, the same rules refuse !mine and print nothing.
  printed = "Commands: !work !mine";
  EXPECT_EQ(gate({}, "!mine"), refusal) << "a prerequisite that was never printed";
  EXPECT_EQ(output, "");

  // A prerequisite that gives something away is the owner's to send.
  printed = "Commands: !work !mine !give";
  game_knowledge().rules = need + "do !give bob 5 before !mine\tonly when\t1\t0\t100\t50\n";
  EXPECT_EQ(gate({}, "!mine", true), "");
  EXPECT_EQ(to_send, "!give bob 5");
  // The same !give prerequisite is refused when the asker is not the owner.
  EXPECT_EQ(gate({}, "!mine", false), refusal);
}

TEST_F(SendGates, ACooldownOfTheGameIsHeldWhenLongAndSleptWhenShort) {
  // Cooldown rows hold a command and a ready time in milliseconds, here 20.4 s after kNow; the
  // "!mine" row covers "!mine now".
  cooldown_table() = "!mine\t" + std::to_string(kNow * 1000 + 20400) + "\n";
  EXPECT_EQ(gate({sent("!work", "You earned 5")}, "!mine now"),
            "(not sent: the environment said !mine now is not ready for about 20 more seconds. Send something that "
            "is ready now, or set done when nothing else helps the goal; do not choose !mine now again before then)");
  EXPECT_EQ(output, "env hold: !mine now 20 s\n");
  // A hold refuses without sleeping; the 12 s case below sleeps instead and passes.
  EXPECT_TRUE(slept.empty());

  cooldown_table() = "!mine\t" + std::to_string(kNow * 1000 + 12000) + "\n";
  EXPECT_EQ(gate({sent("!work", "You earned 5")}, "!mine now"), "");
  EXPECT_EQ(output, "env wait 12.3 s until !mine is ready\n");
  ASSERT_EQ(slept.size(), 1u);
  EXPECT_NEAR(slept[0], 12.3, 0.0005);

  // The prerequisite is what waits: the chosen command's cooldown is not asked.
  slept.clear();
  // The prerequisite is 30 s from ready and the chosen command only 5 s, so the hold comes from
  // the prerequisite.
  cooldown_table() = "!buy\t" + std::to_string(kNow * 1000 + 30000) + "\n!mine\t" +
                     std::to_string(kNow * 1000 + 5000) + "\n";
  game_knowledge().rules =
      "before !mine\tthe game answered: need a pick\t1\t0\t100\t50\ndo !buy pick before !mine\tx\t1\t0\t100\t50\n";
  const std::string held = gate({}, "!mine");
  EXPECT_NE(held.find("!buy pick is not ready for about 30 more seconds"), std::string::npos) << held;
  EXPECT_EQ(to_send, "!buy pick") << "logged under the prerequisite's name";
  EXPECT_TRUE(slept.empty());
}

}  // namespace
}  // namespace env
