/*
 * Tests stamp_rule_rows with the time 77. Rows cover whole-word keys, short rows padded to five
 * fields, extra fields dropped, empty lines and an empty command.
 */
#include "env/claims/rule_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

// "!worker" holds "!work" only inside a longer word, so that row is copied. An unterminated last
// row gains its LF, and an empty command stamps nothing.
TEST(StampRuleRows, Table) {
  const struct {
    const char* label;
    std::string rules;
    std::string command;
    std::string expected;
  } rows[] = {
      {"key names the command", "skip !work\tno reply\t1\t0\t100\t100\n", "!work",
       "skip !work\tno reply\t1\t0\t100\t77\n"},
      {"key names a longer command", "skip !worker\tno reply\t1\t0\t100\t100\n", "!work",
       "skip !worker\tno reply\t1\t0\t100\t100\n"},
      {"three fields", "cooldown mine\t3 s\t1\n", "mine", "cooldown mine\t3 s\t1\t\t\t77\n"},
      {"key only", "before MINE", "mine", "before MINE\t\t\t\t\t77\n"},
      {"fields after 5 give way", "cost mine\t$5\t1\t0\t9\t9\textra\tmore\n", "mine",
       "cost mine\t$5\t1\t0\t9\t77\n"},
      {"command only in the text", "before dig\tmine first\t1\t0\t9\t9\n", "mine",
       "before dig\tmine first\t1\t0\t9\t9\n"},
      {"empty lines dropped, last line ended", "\nbefore dig\tx\n\n\nskip dig\ty", "dig",
       "before dig\tx\t\t\t\t77\nskip dig\ty\t\t\t\t77\n"},
      {"empty command", "skip !work\tx\t1\t0\t1\t1\n", "", "skip !work\tx\t1\t0\t1\t1\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out;
    // 77 differs from every stored time, so each stamped field shows up as 77.
    stamp_rule_rows(row.rules, row.command, out, 77);
    EXPECT_EQ(out, row.expected);
  }
}

}  // namespace
}  // namespace env
