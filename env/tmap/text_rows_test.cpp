/*
 * Checks that tsv_row appends a key and value line only when that exact pair is absent, and that
 * env_row_field returns the rest of the first line that starts with the key and is longer than it,
 * case counting.
 */
#include "env/tmap/text_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(TextRowsTest, RowIsAddedOnce) {
  std::string table = "fight|look|ok\tattacks\n";
  tsv_row(table, "fight|look|ok", "attack");
  // The second call finds the exact pair and leaves the table as it is; the "attacks" line does
  // not count as "attack".
  tsv_row(table, "fight|look|ok", "attack");
  EXPECT_EQ(table, "fight|look|ok\tattacks\nfight|look|ok\tattack\n");
}

TEST(TextRowsTest, FieldIsTheRestOfTheFirstLongerLine) {
  struct Case {
    const char* label;
    std::string text, key;
    bool found;
    std::string out;
  };
  const Case cases[] = {
      {"a line of only the key does not match", "coins=\ncoins=10\ncoins=12\n", "coins=", true, "10"},
      {"case counts", "Coins=3\n", "coins=", false, ""},
      {"a prefix of a longer name matches", "coinsx=3\n", "coins", true, "x=3"},
      {"empty key: the first non-empty line", "\nhp=5\ncoins=1", "", true, "hp=5"},
      {"missing", "hp=5\n", "coins=", false, ""},
  };
  for (const Case& c : cases) {
    std::string out = ">";
    EXPECT_EQ(env_row_field(c.text, c.key, out), c.found) << c.label;
    EXPECT_EQ(out, ">" + c.out) << c.label;
  }
}

}  // namespace
}  // namespace env
