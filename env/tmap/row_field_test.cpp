/*
 * Checks env_row_field over a table of texts and keys, each starting from an out of "x:", so a
 * miss is seen to leave it untouched and a hit to append.
 */
#include "env/tmap/row_field.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(EnvRowField, RestOfTheFirstLongerLineWithTheKey) {
  struct Row {
    const char* label;
    const char* text;
    const char* key;
    bool found;
    const char* out;  // after "x:"
  };
  // The empty-key case skips the two empty lines, because only a line longer than the key can
  // match.
  const Row rows[] = {
      {"value after the key", "hp=10\ncoins=12\n", "coins=", true, "x:12"},
      {"a line that is only the key does not match", "coins=\ncoins=7", "coins=", true, "x:7"},
      {"the first match wins", "a=1\na=2\n", "a=", true, "x:1"},
      {"case counts", "Coins=5\n", "coins=", false, "x:"},
      {"only at the start of a line", "my coins=5\n", "coins=", false, "x:"},
      {"empty key takes the first non-empty line", "\n\nfirst line\nsecond", "", true, "x:first line"},
      {"empty text", "", "", false, "x:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out = "x:";
    EXPECT_EQ(env_row_field(row.text, row.key, out), row.found);
    EXPECT_EQ(out, row.out);
  }
}

}  // namespace
}  // namespace env
