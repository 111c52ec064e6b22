#include "env/tmap/tsv_row.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(TsvRow, AddsEachRowOnce) {
  std::string table;
  tsv_row(table, "mine", "+5 coins");
  tsv_row(table, "mine", "+5 coins");
  EXPECT_EQ(table, "mine\t+5 coins\n");

  tsv_row(table, "mine", "+5");          // a prefix of a row is another row
  tsv_row(table, "mine\t+5 coins", "");  // so is a longer one
  tsv_row(table, "", "");
  tsv_row(table, "", "");
  EXPECT_EQ(table, "mine\t+5 coins\nmine\t+5\nmine\t+5 coins\t\n\t\n");
}

}  // namespace
}  // namespace env
