/*
 * Matching is a case-insensitive prefix test on the trimmed answer. Words after the verdict are
 * ignored, but a verdict that is not at the start, as in 'I think missed', gives an empty result.
 */
#include "env/critic/verdict_word.h"

#include <gtest/gtest.h>

namespace env {
namespace {

TEST(PickVerdictWord, Table) {
  struct Row {
    const char* answer;
    const char* options;
    const char* expected;
  };
  // Empty answers and empty option lists both give an empty result.
  const Row rows[] = {
      {"  FINE\n", "missed fine", "fine"},
      {"Missed.", "missed fine", "missed"},
      {"fine, thanks", "missed fine", "fine"},
      {"I think missed", "missed fine", ""},
      {"done.", "done partial none", "done"},
      {"nonexistent", "done partial none", "none"},  // a prefix is enough
      {"no", "done partial none", ""},               // shorter than every option
      {"\t yes \r\n", "yes no", "yes"},
      {"", "yes no", ""},
      {"yes", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    EXPECT_EQ(pick_verdict_word(row.answer, row.options), row.expected);
  }
}

}  // namespace
}  // namespace env
