/*
 * Checks collapse_spaces with a table: each row appends text to out_before and compares the
 * result. The rows cover a NUL byte, which is built with an explicit length of 4 so the string
 * keeps it; UTF-8 bytes that must be kept; input made only of blanks; a space already ending out;
 * and a trailing space that is removed even when the text is empty.
 */
#include "env/core/collapse_spaces.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(CollapseSpaces, RunsOfBlanksAndControlBytesBecomeOneSpace) {
  struct Row {
    const char* label;
    std::string out_before;
    std::string text;
    const char* out;
  };
  const Row rows[] = {
      {"around and inside", "", " \t!buy \n\r  sword\n", "!buy sword"},
      {"NUL and other control bytes", "",
       std::string("a\0\x01"
                   "b",
                   4),
       "a b"},
      {"UTF-8 kept", "", "!caf\xC3\xA9  au lait", "!caf\xC3\xA9 au lait"},
      {"only blanks", "", " \t\n", ""},
      {"a space already ending out", "x ", "  y", "x y"},
      {"a trailing space before the call goes too", "x ", "", "x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out = row.out_before;
    collapse_spaces(row.text, out);
    EXPECT_EQ(out, row.out);
  }
}

}  // namespace
}  // namespace env
