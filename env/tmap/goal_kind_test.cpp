/*
 * A table test for goal_kind. out is preset to ">" in every case, which shows that the kind is
 * appended on true and that false leaves out unchanged.
 */
#include "env/tmap/goal_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(GoalKind, RecognisesStatusChecks) {
  struct Case {
    const char* label;
    const char* goal;
    bool expected;
  };
  // "?help me with the game now" has six words, which is over the three-word limit, and holds no
  // status phrase, so it is false. A blank goal yields an empty key and is false before any list
  // is consulted.
  const Case cases[] = {
      {"status prefix, upper case", "?STATS", true},
      {"prefix with a number", "?bal 100", true},
      {"only the prefix is tested", "?topaz", true},
      {"three words with a prefix", "?inv  show   all", true},
      {"six words skip the prefix test", "?help me with the game now", false},
      {"status phrase", "what is my balance", true},
      {"phrase after folding", "How much do I have?", true},
      {"phrase check my balance", "check my balance", true},
      {"action word cancels", "what is my best way to earn coins", false},
      {"action word inside a longer word", "what is my display name", false},
      {"no phrase", "show me the shop", false},
      {"empty goal", "", false},
      {"blank goal", "   \t ", false},
  };
  for (const Case& c : cases) {
    std::string out = ">";
    EXPECT_EQ(goal_kind(c.goal, out), c.expected) << c.label;
    EXPECT_EQ(out, c.expected ? ">check status" : ">") << c.label;
  }
}

}  // namespace
}  // namespace env
