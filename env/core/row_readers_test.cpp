/*
 * Tests of the row readers on fixed tables: phrase matching and the UTF-8 cut, the rule listing
 * budget, whole-head rule lookup, exact move and outcome totals, and cooldowns measured against
 * kNow.
 */
#include "env/core/row_readers.h"

#include <gtest/gtest.h>

#include <string>

#include "env/core/game_memory_testing.h"

namespace env {
namespace {

using game_memory_testing::GameMemoryTest;
using game_memory_testing::kNow;

TEST(FirstMatchingLine, TakesTrimsAndCuts) {
  std::string wide;
  // One hundred two-byte characters make 200 bytes. A 160-byte cut lands on a boundary, but after
  // a leading "a" it would split a character, so only 159 bytes stay.
  for (int i = 0; i < 100; ++i) wide += "\xC3\xA9";
  struct Row {
    const char* label;
    std::string text;
    const char* phrases;
    std::string out;  // after "x:"
  };
  // The phrase "need a " keeps its trailing blank, so "you need a" at a line's end does not match
  // and the next line is taken.
  const Row rows[] = {
      {"phrase in capitals, first match only", "you dig\n  REQUIRES TWO KEYS \t\nrequires more", "need a |requires",
       "x:REQUIRES TWO KEYS"},
      {"phrase with its trailing blank", "you need a\nyou need a key\n", "need a |requires", "x:you need a key"},
      {"empty pieces of the list are skipped", "one\ntwo\n", "|two|", "x:two"},
      {"no line matches", "one\ntwo\n", "three", "x:"},
      {"empty list takes the first line", "\nfirst\nsecond", "", "x:first"},
      {"first line only blanks gives nothing", "   \nsecond", "", "x:"},
      {"cut at 160 bytes", wide, "", "x:" + wide.substr(0, 160)},
      {"cut backs off a split character", "a" + wide, "", "x:a" + wide.substr(0, 158)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out = "x:";
    first_matching_line(row.text, row.phrases, out);
    EXPECT_EQ(out, row.out);
  }
}

TEST(RuleLines, ListsWellSupportedRulesUpToTheBudget) {
  // Rows b and c fall below 0.6, and the blank line adds nothing. Fields are copied as written, so
  // "02" and "none" show unchanged.
  std::string out;
  rule_lines("a\tone\t1\t0\t5\t5\n"
             "b\ttwo\t0\t0\t5\t5\n"
             "\n"
             "c\tthree\t1\t1\t5\t5\n"
             "d\tfour\t2\t1\t5\t5\n"
             "e\tfive\t02\tnone\n",
             out);
  EXPECT_EQ(out,
            "- a: one (seen 1, against 0)\n"
            "- d: four (seen 2, against 1)\n"
            "- e: five (seen 02, against none)\n");

  // 1770 bytes is under the 1777 budget, so x is appended in full and carries the output past it;
  // y is then skipped.
  std::string full(1770, '.');
  rule_lines("x\tpast the budget\t1\t0\t5\t5\ny\tskipped\t1\t0\t5\t5\n", full);
  EXPECT_EQ(full, std::string(1770, '.') + "- x: past the budget (seen 1, against 0)\n");
}

using RowReaders = GameMemoryTest;

TEST_F(RowReaders, FindRuleMatchesTheWholeHead) {
  game_knowledge().rules =
      "before mine deep\tget a lamp\t1\t0\t5\t5\n"
      "before mine\tget a pickaxe\t2\t0\t5\t5\n"
      "before mine\tsecond row\t0\t9\t5\t5\n"
      "skip !x\n";
  struct Row {
    const char* head;
    double score;
    const char* text;
  };
  // The first "before mine" row wins over "second row". Heads compare case-sensitively, and the
  // "skip !x" row has no TAB, so no head matches it.
  const Row rows[] = {{"before mine", 0.75, "x:get a pickaxe"},
                      {"before mine deep", 2.0 / 3, "x:get a lamp"},
                      {"before", -1, "x:"},
                      {"Before mine", -1, "x:"},
                      {"skip !x", -1, "x:"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.head);
    std::string text = "x:";
    EXPECT_DOUBLE_EQ(find_rule(row.head, text), row.score);
    EXPECT_EQ(text, row.text);
  }
}

TEST_F(RowReaders, MoveOutcomeTimesTotalsExactMatches) {
  game_knowledge().lessons =
      "a\t!mine\tnone\t\t1\t0\t1\t1\n"
      "b\t!mine\tnone\t\t2\t0\t1\t1\n"
      "c\t!mine\tnone\t\tsome\t0\t1\t1\n"
      "d\t!Mine\tnone\t\t5\t0\t1\t1\n"
      "e\t!mine\tok\t\t7\t0\t1\t1\n";
  // The "some" row counts 0 and "!Mine" differs in case, so only 1 + 2 add up.
  EXPECT_EQ(move_outcome_times("!mine", "none"), 3);
  EXPECT_EQ(move_outcome_times("!mine", "ok"), 7);
  EXPECT_EQ(move_outcome_times("!mine", "fail"), 0);
}

TEST_F(RowReaders, CooldownLeftByTheLastLineOfTheWord) {
  const int64_t now_ms = kNow * 1000;
  struct Row {
    const char* label;
    std::string table;
    const char* command;
    double left;
  };
  // The last row's ready time overflows 64 bits; the expectation shows it held at INT64_MAX before
  // now is subtracted.
  const Row rows[] = {
      {"a wait in the future", "mine\t" + std::to_string(now_ms + 2500) + "\n", "mine deep", 2.5},
      {"the last line wins", "mine\t" + std::to_string(now_ms + 2500) + "\nmine\t0\n", "mine", 0},
      {"a wait that is over", "mine\t" + std::to_string(now_ms - 1) + "\n", "mine", 0},
      {"another word", "miner\t" + std::to_string(now_ms + 2500) + "\n", "mine", 0},
      {"a time too long for 64 bits", "mine\t99999999999999999999999\n", "mine",
       static_cast<double>(INT64_MAX - now_ms) / 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    cooldown_table() = row.table;
    EXPECT_DOUBLE_EQ(cooldown_left(row.command), row.left);
  }
}

}  // namespace
}  // namespace env
