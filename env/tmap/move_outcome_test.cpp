/*
 * Table-driven checks of the four move-outcome functions. Every call appends to a string prefilled
 * with "x", so each case also shows that the function appends rather than overwrites, and an empty
 * expectation means nothing was appended. The cases fix the rule order, the byte-for-byte status
 * comparison, which number lines are read, the label window and the command trimming.
 */
#include "env/tmap/move_outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

// "<" + n label bytes + ">".
std::string label_of(std::size_t n) { return "Press <" + std::string(n, 'x') + "> now"; }

// Order matters both ways: status "need" beats a capacity phrase, a capacity phrase beats a menu
// prompt, and a menu prompt beats an "hp=0" line. "Max" counts as capacity only with a blank after
// it, so "You reached max" stays "ready".
TEST(MoveOutcomeTest, SituationClassTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* label;
    std::string status, numbers, reply, expected;
  };
  // A name holding "$" is skipped and "-0.0" counts as zero. Lines with no name, no value, no "=",
  // letters, infinity, NaN, a hex form or a value past the double range are skipped and leave
  // "ready".
  const Case cases[] = {
      {"need", "need", "", "Backpack is full", "need"},
      {"a capital Need is no status word", "Need", "", "You need a key", "ready"},
      {"status before reply: fail", "fail", "", "Your backpack is full", "blocked"},
      {"none", "none", "hp=0", "", "blocked"},
      {"wait whatever the reply says", "wait", "", "Please reply with 1 or 2", "zero"},
      {"capacity, any case", "ok", "", "Backpack is FULL", "full"},
      {"full!", "ok", "", "Inventory full!", "full"},
      {"max with its blank", "ok", "", "Max HP restored", "full"},
      {"max at the very end", "ok", "", "You reached max", "ready"},
      {"capacity before menu", "ok", "", "No room left. Choose an option:", "full"},
      {"menu phrase", "ok", "", "Reply with 1, 2 or 3", "menu"},
      {"control label", "ok", "", "Press <Start> to begin", "menu"},
      {"menu before numbers", "ok", "hp=0", "<A> attack", "menu"},
      {"hp=0", "ok", "hp=0", "You rest.", "zero"},
      {"money lines are skipped", "ok", "cash $=0\n", "", "ready"},
      {"negative", "", "hp=3\nenergy=-2\n", "", "zero"},
      {"negative zero", "ok", "hp=-0.0", "", "zero"},
      {"unreadable lines are skipped", "ok", "hp=abc\n=5\nhp=\nhp\n", "", "ready"},
      {"no words or hex", "ok", "hp=-inf\nhp=nan\nhp=-0x1\n", "", "ready"},
      {"beyond the double range", "ok", "hp=-1e400", "", "ready"},
      {"a positive number", "ok", "hp=12", "", "ready"},
      {"nothing at all", "", "", "", "ready"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    outcome_class(c.status, c.numbers, c.reply, out);
    EXPECT_EQ(out, "x" + c.expected) << c.label;
  }
}

// Only status "ok" is refined; "Ok" is copied unchanged. With gain and invest both true the label
// is "ok|invest", and a reply that is both full and a menu gives "ok|full".
TEST(MoveOutcomeTest, OutcomeLabelRefinesOnlyAWorkedMove) {
  struct Case {
    const char* label;
    std::string status, reply;
    bool gain, invest;
    std::string expected;
  };
  const Case cases[] = {
      {"other status unchanged", "need", "Backpack is full", true, true, "need"},
      {"empty status appends nothing", "", "", true, false, ""},
      {"status compared byte for byte", "Ok", "", true, false, "Ok"},
      {"capacity first", "ok", "No room. Choose an option", true, true, "ok|full"},
      {"menu next", "ok", "Pick a number", true, true, "ok|menu"},
      {"invest before gain", "ok", "Done.", true, true, "ok|invest"},
      {"gain", "ok", "Done.", true, false, "ok|gain"},
      {"neutral", "ok", "Done.", false, false, "ok|neutral"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    outcome_label(c.status, c.reply, c.gain, c.invest, out);
    EXPECT_EQ(out, "x" + c.expected) << c.label;
  }
}

// "a<b>c" fails because its "<" follows a letter, while "a<b> then <Go>" passes on its second
// label.
TEST(MoveOutcomeTest, ControlLabelsHoldOneTo35BytesOnOneLine) {
  struct Case {
    const char* label;
    std::string text;
    bool menu;
  };
  const Case cases[] = {
      {"35 bytes", label_of(35), true},
      {"36 bytes", label_of(36), false},
      {"one byte", "<A>", true},
      {"empty brackets", "press <> now", false},
      {"glued to a word", "a<b>c", false},
      {"after a tab", "go\t<Next>", true},
      {"across a line feed", "press <Sta\nrt>", false},
      {"no closing bracket", "press <Start", false},
      {"a later label counts", "a<b> then <Go>", true},
      {"select a with its blank", "Select a hero", true},
      {"select without it", "Selection", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_menu_prompt(c.text), c.menu) << c.label;
}

// Only the command changes: "Earn" keeps its capital, a "|" inside the command stays as a bare
// separator, and an empty status still leaves the trailing "|".
TEST(MoveOutcomeTest, StepCauseTrimsAndLowersTheCommandOnly) {
  struct Case {
    std::string goal_kind, command, status, expected;
  };
  const Case cases[] = {
      {"fight", "  Attack NOW ", "ok", "fight|attack now|ok"},
      {"fight", "   ", "ok", "fight||ok"},
      {"Earn", "\tBuy|SELL\r\n", "ok|full", "Earn|buy|sell|ok|full"},
      {"earn", "(start)", "", "earn|(start)|"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    tmap_step_cause(c.goal_kind, c.command, c.status, out);
    EXPECT_EQ(out, "x" + c.expected) << c.command;
  }
}

}  // namespace
}  // namespace env
