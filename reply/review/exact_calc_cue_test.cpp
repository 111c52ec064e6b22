/*
 * Runs needs_exact_calc over a table of messages and their expected answers, tracing each row by
 * its message.
 */
#include "reply/review/exact_calc_cue.h"

#include <gtest/gtest.h>

namespace reply {
namespace {

TEST(NeedsExactCalc, Table) {
  struct Row {
    const char* message;
    bool expected;
  };
  // The rows mark both edges of the rule. "5-3" and "3 x 4" fail because neither minus nor x is an
  // operator, and "50%" has no digit after the sign. "Standard deviation" holds no listed phrase,
  // while "print to STDOUT" and "oddsmaker" pass through the "std" and "odds" substrings.
  const Row rows[] = {
      {"what's 12*7", true},
      {"12 * 7", true},
      {"12 *7", true},
      {"12*  7", false},  // two blanks after the operator
      {"12  *7", false},  // two blanks before it
      {"a*b", false},
      {"5-3", false},
      {"3 x 4", false},
      {"2^10", true},
      {"9/3", true},
      {"10%3", true},
      {"1+1", true},
      {"2=2", true},
      {"x = 5", false},
      {"1 + a", false},
      {"+1", false},
      {"1+", false},
      {"50%", false},
      {"50% off", false},
      {"what is the average age", true},
      {"Standard deviation of 3, 4", false},
      {"print to STDOUT", true},
      {"who sets the oddsmaker line", true},
      {"Tally the votes", true},
      {"the SUM OF these", true},
      {"sumof", false},
      {"hello there", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(needs_exact_calc(row.message), row.expected);
  }
}

}  // namespace
}  // namespace reply
