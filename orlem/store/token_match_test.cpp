/*
 * A table test of contains_token_ci: each row holds a needle, a text and the expected answer. The
 * label is streamed into the failure message so that a failing row names itself.
 */
#include "orlem/store/token_match.h"

#include <gtest/gtest.h>

namespace orlem {
namespace {

TEST(ContainsTokenCi, WholeTokensOnly) {
  struct Row {
    const char* label;
    const char* needle;
    const char* text;
    bool found;
  };
  // "concat cat" needs the scan to go on past the rejected hit inside "concat". "v2" fails because
  // '/' is a token byte. The rows for ".cfg" and "done:" show that an end that is not a token byte
  // has no boundary check.
  const Row rows[] = {
      {"two words between blanks", "Run make", "then run MAKE twice", true},
      {"inside a word", "cat", "concatenate", false},
      {"later whole occurrence after a partial one", "cat", "concat cat", true},
      {"digit then slash", "v2", "see v2/notes", false},
      {"dot is no token byte", "end.", "the end.Next", true},
      {"at text start and end", "word", "word", true},
      {"underscore continues a token", "key", "key_name", false},
      {"hyphen before", "go", "ab-go", false},
      {"needle starting with a non-token byte", ".cfg", "app.cfg", true},
      {"needle ending with a non-token byte", "done:", "done:x", true},
      {"empty needle", "", "anything", false},
      {"needle longer than text", "longer", "long", false},
      {"bytes above 0x7f compared exactly", "caf\xc3\xa9", "CAF\xc3\xa9 au lait", true},
  };
  for (const Row& row : rows) EXPECT_EQ(contains_token_ci(row.needle, row.text), row.found) << row.label;
}

}  // namespace
}  // namespace orlem
