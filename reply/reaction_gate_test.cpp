/*
 * Exercises should_react in two ways: a table of level, message count, elapsed seconds, id and
 * addressing cases, and a sweep of ids 0 to 9 that shows which rolls pass at level 2 with and
 * without addressing.
 */
#include "reply/reaction_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace reply {
namespace {

TEST(ShouldReact, Table) {
  struct Row {
    const char* label;
    int level;
    int64_t messages_since;
    double elapsed_s;
    int64_t id;
    bool addressed;
    bool expected;
  };
  // The labels give each id's roll. For example, id 8 gives (8 * 73 + 19) mod 10 = 3, which passes
  // only the addressed limit of 4. The values 95 s and 4 messages are the lowest that still pass
  // pacing.
  const Row rows[] = {
      {"level 2, id 1 (r 2), fresh channel", 2, 5, 1e6, 1, false, true},
      {"level 2, id 1, addressed", 2, 5, 1e6, 1, true, true},
      {"level 2, id 0 (r 9) never", 2, 50, 1e6, 0, true, false},
      {"level 2, id 3 (r 8) never", 2, 50, 1e6, 3, true, false},
      {"level 2, id 8 (r 3), addressed", 2, 5, 200.0, 8, true, true},
      {"level 2, id 8 (r 3), not addressed", 2, 5, 200.0, 8, false, false},
      {"level 2, too few messages", 2, 3, 200.0, 1, false, false},
      {"level 2, 60 s after the last reaction", 2, 50, 60.0, 1, true, false},
      {"level 2, just at 95 s", 2, 4, 95.0, 1, false, true},
      {"level 3 at 60 s with no messages", 3, 0, 60.0, 0, false, true},
      {"level 4 counts as strong", 4, 0, 0.0, 0, false, true},
      {"level 0", 0, 50, 1e6, 1, true, false},
      {"negative level", -1, 50, 1e6, 1, true, false},
      {"level 1, id 7 (r 0), addressed, 9 messages", 1, 9, 95.0, 7, true, true},
      {"level 1 needs addressed", 1, 9, 95.0, 7, false, false},
      {"level 1 needs 9 messages", 1, 8, 95.0, 7, true, false},
      {"level 1 needs r 0", 1, 50, 1e6, 1, true, false},
      {"only the low 12 bits of the id count", 2, 5, 1e6, 4096 + 1, false, true},
      {"negative id", 2, 5, 1e6, -4095, false, true},  // -4095 & 4095 = 1
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(should_react(row.level, row.messages_since, row.elapsed_s, row.id, row.addressed), row.expected);
  }
}

// Uses the minimum message count and time that pass pacing, so only the roll decides each result.
TEST(ShouldReact, RollLimitsDependOnAddressing) {
  // r for ids 0..9 is 9 2 5 8 1 4 7 0 3 6: below 3 are ids 1, 4, 7; below 4 adds id 8.
  std::vector<int64_t> unaddressed, addressed;
  // Ten consecutive ids produce each roll value from 0 to 9 exactly once.
  for (int64_t id = 0; id < 10; ++id) {
    if (should_react(2, 4, 95.0, id, false)) unaddressed.push_back(id);
    if (should_react(2, 4, 95.0, id, true)) addressed.push_back(id);
  }
  EXPECT_EQ(unaddressed, (std::vector<int64_t>{1, 4, 7}));
  EXPECT_EQ(addressed, (std::vector<int64_t>{1, 4, 7, 8}));
}

}  // namespace
}  // namespace reply
