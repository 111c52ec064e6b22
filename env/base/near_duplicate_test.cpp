/*
 * Checks near_duplicate on pairs of texts at different thresholds, covering rounding at the
 * threshold, repeats, substrings and what splits a word.
 */
#include "env/base/near_duplicate.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(NearDuplicate, Table) {
  struct Row {
    const char* label;
    const char* a;
    const char* b;
    int tenths;
    bool expected;
  };
  // "The cat sat" against the longer text shares 3 of 3 one way and 4 of 5 the other way, so the
  // weaker side decides: 8 tenths passes and 9 fails.
  const Row rows[] = {
      {"3 of 3 and 4 of 5 at 7 tenths", "The cat sat", "the CAT sat on the mat", 7, true},
      {"4 of 5 fails 9 tenths", "The cat sat", "the CAT sat on the mat", 9, false},
      {"4 of 5 meets exactly 8 tenths", "The cat sat", "the CAT sat on the mat", 8, true},
      {"no shared word", "apples and pears", "green bottles", 1, false},
      {"a text without words of 3 bytes", "a b c to be", "a b c to be", 0, false},
      {"empty text", "", "anything here", 0, false},
      {"part of a longer word counts", "art party", "party", 10, true},
      {"repeats counted", "dog dog dog cat", "dog", 7, true},
      {"repeats counted below the threshold", "dog cat cat cat", "dog", 5, false},
      {"digits and underscore are word bytes", "id_42 x99", "ID_42 X99", 10, true},
      {"bytes above 0x80 split words", "foo\xC3\xA9" "bar", "foo bar", 10, true},
      {"punctuation splits words", "well,done", "done well", 10, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // "art" counts as shared because it occurs inside "party", and the match is by substring, not
    // by whole words.
    EXPECT_EQ(near_duplicate(row.a, row.b, row.tenths), row.expected);
  }
}

}  // namespace
}  // namespace base
