/*
 * Tests the three chat-text readers. zr_auto_math is checked against a table and against long
 * crafted lines that must stay bounded, seq_hint against hint strings rebuilt here by listed() and
 * batch(), and last_seq_end against small transcripts. A final test runs all three over random
 * messages built from fixed pieces.
 */
#include "tools/math_cues.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "env/base/chat_record_testing.h"

namespace tools {
namespace {

std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// A candidate runs to the end of the line, so trailing words make it fail ("please"), while a
// later start can still succeed ("add 1 and 2+3"). The last two rows check that many failing
// starts, or a long run of numbers, do not stop the search before the real expression.
TEST(ZrAutoMath, FindsTheExpressionOfTheFirstLine) {
  const struct {
    const char* label;
    std::string message;
    bool found;
    std::string expression;
    std::string value;
  } rows[] = {
      {"address and request word passed over", "Kestel, calculate (33 * 12) + 5?", true, "(33 * 12) + 5", "401"},
      {"closing question mark", "what is 2+2?", true, "2+2", "4"},
      {"closing equals and blanks", "what is 2*3 = ", true, "2*3", "6"},
      {"text after the expression", "what is 2+2 please", false, "", ""},
      {"no operator", "x=7", false, "", ""},
      {"start after colon", "a:3*4", true, "3*4", "12"},
      {"start after equals", "x=3*4", true, "3*4", "12"},
      {"comma ends the number", "compute 1,000 + 5", false, "", ""},
      {"only the first line", "what is 2+2\nand 3+3", true, "2+2", "4"},
      {"start after a tab is no start", "what\t2+2", false, "", ""},
      {"start inside a word is no start", "abc2+2", false, "", ""},
      {"line trimmed first", "  7-2  \n", true, "7-2", "5"},
      {"later start after a failing one", "add 1 and 2+3", true, "2+3", "5"},
      {"too short", "1+", false, "", ""},
      {"failing calculation gives nothing", "what is 1/0", false, "", ""},
      {"final dot kept in the expression", "is it 2+2.", true, "2+2.", "4"},
      {"empty message", "", false, "", ""},
      {"deep nesting is an error, not a crash", std::string(100000, '('), false, "", ""},
      {"thousands of failing starts before it", repeat("1 ", 3000) + "x 2+2", true, "2+2", "4"},
      {"a long run of numbers before it", repeat("12345 ", 50000) + "is 6*7?", true, "6*7", "42"},
  };
  for (const auto& row : rows) {
    // The outputs start as "stale", so every row also proves that both are emptied, even when the
    // answer is false.
    std::string expression = "stale";
    std::string value = "stale";
    EXPECT_EQ(zr_auto_math(row.message, expression, value), row.found) << row.label;
    EXPECT_EQ(expression, row.expression) << row.label;
    EXPECT_EQ(value, row.value) << row.label;
  }
}

// Every "1" starts a candidate that reads toward the end of a 400000-byte line and then fails. The
// read budget of zr_auto_math stops the search instead of letting it run quadratically.
TEST(ZrAutoMath, LongCraftedLineStaysBoundedAndStillFindsNearTheFront) {
  // Every "1" is a start whose candidate runs to the end and then fails.
  std::string line;
  for (int i = 0; i < 100000; ++i) line += "1 + ";
  line += "x";
  std::string expression;
  std::string value;
  EXPECT_FALSE(zr_auto_math(line, expression, value));
  EXPECT_TRUE(value.empty());
  // An expression near the front is found well within the budget, and the 100000 trailing blanks
  // are stripped from it.
  EXPECT_TRUE(zr_auto_math("so 2*3" + std::string(100000, ' '), expression, value));
  EXPECT_EQ(value, "6");
}

std::string listed(int from, int to) {
  // Must match the list text of sequence_hint byte for byte, including the UTF-8 em dash.
  std::string s = "\nVERIFIED INTEGER SEQUENCE (step +1 \xE2\x80\x94 output every integer below without skipping any):\n";
  for (int n = from; n <= to; ++n) {
    if (n > from) s += ", ";
    s += std::to_string(n);
  }
  return s + "\n";
}

std::string batch(int from) {
  // The batch rule names 80 integers: batch(500) runs from 500 through 579.
  const std::string last = std::to_string(from + 79);
  return "\n[LARGE RANGE BATCH RULE]: Range exceeds 250. Output ONLY the first 80 integers from " +
         std::to_string(from) + " through " + last + " (step +1), stop cleanly at " + last +
         ", and offer to continue next turn.\n";
}

// Edge cases: 1 to 251 spans exactly 250 and is listed, while 1 to 252 spans 251 and is batched.
// "seven" contains "even", so no hint is given. In "12345678" the first seven digits are followed
// by a digit, so the run is dropped and only 3 remains, giving 1..3.
TEST(SeqHint, ListsSmallRangesAndBatchesLargeOnes) {
  const struct {
    const char* label;
    std::string message;
    std::string expected;  // empty: answers false
  } rows[] = {
      {"mention before the request", "Kestel, count from 3 to 34", listed(3, 34)},
      {"at-mention before the request", "@Kestel count from 3 to 34", listed(3, 34)},
      {"one number counts from 1", "count to 10", listed(1, 10)},
      {"0 is no number", "count from 0 to 10", listed(1, 10)},
      {"count to 1", "count to 1", ""},
      {"descending pair", "list 5 to 3", ""},
      {"batch from a pair", "count from 1 to 300", batch(1)},
      {"batch from one number", "count to 1000", batch(1)},
      {"batch keeps the start", "count from 500 to 900", batch(500)},
      {"span of exactly 250 listed", "count from 1 to 251", listed(1, 251)},
      {"span of 251 batched", "count from 1 to 252", batch(1)},
      {"step other than 1", "count by 2 to 20", ""},
      {"down", "count down from 10", ""},
      {"odd", "count the odd numbers to 9", ""},
      {"even inside seven", "count to 7 for seven days", ""},
      {"backward, any case", "Count BACKWARD to 5", ""},
      {"1 by 1 skipped", "count 1 by 1 to 12", listed(1, 12)},
      {"1 BY 1 skipped", "count 1 BY 1 to 12", listed(1, 12)},
      {"8-digit run is no number", "count from 12345678 to 3", listed(1, 3)},
      {"7-digit number read", "count from 9999990 to 9999999", listed(9999990, 9999999)},
      {"only the first line", "count to 5\ncount to 500", listed(1, 5)},
      {"digit after a letter is no start", "count to x5 or 4", listed(1, 4)},
      {"last two numbers win", "from 1 to 2 and 7 to 9", listed(7, 9)},
      {"no numbers", "count please", ""},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    // Seeded non-empty, so a false answer must also clear the hint.
    std::string hint = "stale";
    EXPECT_EQ(seq_hint(row.message, hint), !row.expected.empty()) << row.label;
    EXPECT_EQ(hint, row.expected) << row.label;
  }
}

TEST(LastSeqEnd, TakesTheLastQualifyingLineOfTheBot) {
  // The bot's record is marked own and ends its list at 250 before the trailing "..." text.
  const base::ChatRecords history = {
      {"Ferrow: count to 500"},
      {"Kestel: 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 248, 249, 250 ... (say continue for the next batch)", true}};
  const std::string ten_commas = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ";
  // Appends one record after that history, so a record that does not qualify leaves 250 as the
  // answer.
  const auto with = [&history](base::ChatRecord record) {
    base::ChatRecords records = history;
    records.push_back(std::move(record));
    return records;
  };
  const struct {
    const char* label;
    base::ChatRecords history;
    int64_t expected;
  } rows[] = {
      {"the bot's list", history, 250},
      {"someone else's list is not the bot's, whatever their name", {{"Kestel: " + ten_commas + "11"}}, 0},
      {"the bot's list under its account's name", {{"kestel_bot: " + ten_commas + "77", true}}, 77},
      {"only a record's first line counts", {{"Kestel: see\n " + ten_commas + "9", true}}, 0},
      {"fewer commas keep the earlier end", with({"Kestel: 1, 2, 3", true}), 250},
      {"above a million keeps the earlier end", with({"Kestel: " + ten_commas + "1000001", true}), 250},
      {"a million itself", {{"Kestel: " + ten_commas + "1000000", true}}, 1000000},
      {"huge digit run, no overflow", with({"Kestel: " + ten_commas + std::string(40, '9'), true}), 250},
      {"leading zeros", {{"Kestel: " + ten_commas + "00042", true}}, 42},
      {"zero keeps the earlier end", with({"Kestel: " + ten_commas + "0", true}), 250},
      {"later line wins", with({"Kestel: " + ten_commas + "330 ...", true}), 330},
      {"empty history", {}, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(last_seq_end(row.history), row.expected) << row.label;
  }
}

TEST(MathCues, RandomMessagesNeverBreakTheReaders) {
  const char* pieces[] = {"count ", "to ", "from ", "1", "0", "12345678", "9999999", "1 by 1", " by ", "(", ")",
                          "+", "-", "*", "/", "^", ",", ":", "=", "?", " ", "\n", "\t", "x", "Kestel",
                          "\xC3\xA9", "1e999", "99999999999999999999999"};
  // A fixed seed makes the 5000 random messages the same on every run.
  std::mt19937 random(4242);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 50);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int n = length(random);
    for (int i = 0; i < n; ++i) text += pieces[pick(random)];
    std::string expression;
    std::string value;
    const bool found = zr_auto_math(text, expression, value);
    // The invariants hold whatever the message is: found exactly when a value was given, never an
    // error text, hinted exactly when a hint was written, and an end from 0 to 1000000.
    ASSERT_EQ(found, !value.empty()) << text;
    ASSERT_FALSE(value.starts_with("error: ")) << text;
    std::string hint;
    const bool hinted = seq_hint(text, hint);
    ASSERT_EQ(hinted, !hint.empty()) << text;
    // The same random text is also read as a transcript through chat_records with the name
    // "Kestel" and '\n' as separator.
    const int64_t end = last_seq_end(base::chat_records(text, "Kestel", '\n'));
    ASSERT_TRUE(end >= 0 && end <= 1000000) << text;
  }
}

}  // namespace
}  // namespace tools
