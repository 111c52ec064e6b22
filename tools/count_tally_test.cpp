/*
 * Checks count_tally's exact text on a table of lists, ranges and edge inputs. It also checks that
 * the answer is appended to existing output. Over 5000 random mixes of numbers, separators and
 * range words, it checks that each answer takes one of three shapes.
 */
#include "tools/count_tally.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tools {
namespace {

// Head and tail of the refusal sentence; refusal() inserts the two ends and the count, each as
// format_real prints it, e.g. "100.0".
const std::string kRangeHead = "count_tally tallies discrete list items, NOT a range. Sequential count from ";
const std::string kRangeTail = " integers \xE2\x80\x94 write the requested numbers directly in your reply.";

std::string refusal(const std::string& a, const std::string& b, const std::string& c) {
  return kRangeHead + a + " to " + b + " has " + c + kRangeTail;
}

// Rows test both sides of each refusal rule: the 'from'/'From' prefix, the 35-byte limit, the case
// of "to" and non-numeric ends. Other rows cover folding, '%' removal and empty inputs.
TEST(CountTally, AnswersEveryRowExactly) {
  const struct {
    const char* label;
    std::string argument;
    std::string expected;
  } rows[] = {
      {"words in first-appearance order", "win win lose lose neither",
       "total_items=5 (total=5); per_item: 'win' x 2 (40.0%), 'lose' x 2 (40.0%), 'neither' x 1 (20.0%)"},
      {"numbers with statistics", "5, 5, 15, 10",
       "total_items=4 (total=4); per_item: '5' x 2 (50.0%), '15' x 1 (25.0%), '10' x 1 (25.0%)\n"
       "numeric(n=4): sum=35.0 mean=8.75 min=5.0 max=15.0 pstdev=4.14578098794425"},
      {"range refused", "1 to 100", refusal("1.0", "100.0", "100.0")},
      {"range with From", "From 3 to 7", refusal("3.0", "7.0", "5.0")},
      {"range with from and blanks", "  from 3 to 7\n", refusal("3.0", "7.0", "5.0")},
      {"descending range", "5 to 1", refusal("5.0", "1.0", "-3.0")},
      {"fractional range", "1.5 to 2", refusal("1.5", "2.0", "1.5")},
      {"range ends are not lists", "a to b",
       "total_items=3 (total=3); per_item: 'a' x 1 (33.333333333333336%), 'to' x 1 (33.333333333333336%), "
       "'b' x 1 (33.333333333333336%)"},
      {"range check is case-sensitive", "1 TO 5",
       "total_items=3 (total=3); per_item: '1' x 1 (33.333333333333336%), 'to' x 1 (33.333333333333336%), "
       "'5' x 1 (33.333333333333336%)\n"
       "numeric(n=2): sum=6.0 mean=3.0 min=1.0 max=5.0 pstdev=2.0"},
      {"over 35 bytes is a list", "1 to" + std::string(32, ' ') + "2",
       "total_items=3 (total=3); per_item: '1' x 1 (33.333333333333336%), 'to' x 1 (33.333333333333336%), "
       "'2' x 1 (33.333333333333336%)\n"
       "numeric(n=2): sum=3.0 mean=1.5 min=1.0 max=2.0 pstdev=0.5"},
      {"35 bytes is still a range", "1 to" + std::string(30, ' ') + "2", refusal("1.0", "2.0", "2.0")},
      {"case folded, mixed separators", "apple, Apple; APPLE banana",
       "total_items=4 (total=4); per_item: 'apple' x 3 (75.0%), 'banana' x 1 (25.0%)"},
      {"percent signs dropped", "50% 50% 25%",
       "total_items=3 (total=3); per_item: '50' x 2 (66.66666666666667%), '25' x 1 (33.333333333333336%)\n"
       "numeric(n=3): sum=125.0 mean=41.666666666666664 min=25.0 max=50.0 pstdev=11.785113019775793"},
      {"empty", "", "total=0"},
      {"only a percent sign", "%", "total=0"},
      {"only separators", ",,;", "total=0"},
      {"no numeric left end", "x to 5",
       "total_items=3 (total=3); per_item: 'x' x 1 (33.333333333333336%), 'to' x 1 (33.333333333333336%), "
       "'5' x 1 (33.333333333333336%)\n"
       "numeric(n=1): sum=5.0 mean=5.0 min=5.0 max=5.0 pstdev=0.0"},
      {"vertical tab is part of an item", "a\vb a",
       "total_items=2 (total=2); per_item: 'a\vb' x 1 (50.0%), 'a' x 1 (50.0%)"},
      {"high bytes kept, not folded", "\xC3\x89t\xC3\xA9 \xC3\x89T\xC3\xA9",
       "total_items=2 (total=2); per_item: '\xC3\x89t\xC3\xA9' x 2 (100.0%)"},
      {"min and max change only strictly", "-0 0",
       "total_items=2 (total=2); per_item: '-0' x 1 (50.0%), '0' x 1 (50.0%)\n"
       "numeric(n=2): sum=0.0 mean=0.0 min=0.0 max=0.0 pstdev=0.0"},
  };
  // Each row starts from an empty string, so the whole output is compared.
  for (const auto& row : rows) {
    std::string out;
    count_tally(row.argument, out);
    EXPECT_EQ(out, row.expected) << row.label;
  }
}

// An empty tally still appends "total=0" after what out already held.
TEST(CountTally, AppendsWithoutClearing) {
  std::string out = "before|";
  count_tally("", out);
  EXPECT_EQ(out, "before|total=0");
}

TEST(CountTally, RandomListsGiveAWellFormedAnswer) {
  // Pieces include huge and tiny exponents, nan, '%', high bytes and the range words, so random
  // texts reach the refusal, the number parser and empty tallies.
  const char* pieces[] = {"1", "2.5", "-3", "1e308", "1e-308", "x", "X", "%", " ", ",", ";", "\t", "\n", " to ",
                          "From ", "\xC3\xA9", "nan", "1e999999999999999999"};
  // A fixed seed gives the same rounds on each run, so a failing text printed by the assertion can
  // be reproduced.
  std::mt19937 random(99);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  // Up to 40 pieces per text; zero pieces gives the empty case.
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int n = length(random);
    for (int i = 0; i < n; ++i) text += pieces[pick(random)];
    std::string out;
    count_tally(text, out);
    // Only the shape is checked, not the numbers.
    ASSERT_TRUE(out == "total=0" || out.starts_with("total_items=") || out.starts_with(kRangeHead)) << text;
  }
}

}  // namespace
}  // namespace tools
