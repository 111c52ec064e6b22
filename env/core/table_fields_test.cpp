/*
 * Checks tab_field on missing and empty fields, and leading_number on signs, words, and values at
 * and past the 64-bit maximum. It also checks both saturating helpers at the range ends, and that
 * for_each_row skips empty lines.
 */
#include "env/core/table_fields.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace env {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(TableFields, FieldsAndLeadingNumbers) {
  EXPECT_EQ(tab_field("a\tb\t\td", 0), "a");
  // An empty field between two tabs reads the same as a field the row lacks, as index 4 shows.
  EXPECT_EQ(tab_field("a\tb\t\td", 2), "");
  EXPECT_EQ(tab_field("a\tb\t\td", 3), "d");
  EXPECT_EQ(tab_field("a\tb\t\td", 4), "");
  EXPECT_EQ(tab_field("", 0), "");

  struct Row {
    const char* field;
    int64_t value;
  };
  const Row rows[] = {{"42", 42},
                      {"17 coins", 17},
                      {"", 0},
                      {"-5", 0},
                      {"five", 0},
                      {"9223372036854775807", kMax},
                      {"9223372036854775808", kMax},
                      {"123456789012345678901234567890", kMax}};
  for (const Row& row : rows) EXPECT_EQ(leading_number(row.field), row.value) << row.field;

  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
  // 5 - kMax fits and is exact, while -5 - kMax would pass kMin and is held there.
  EXPECT_EQ(saturating_sub(5, kMax), 5 - kMax);
  EXPECT_EQ(saturating_sub(-5, kMax), kMin);
  EXPECT_EQ(saturating_sub(kMax, -1), kMax);

  std::vector<std::string> seen;
  // The empty middle line is skipped, and the final line is visited without a line feed.
  for_each_row("a\n\nb\nc", [&](std::string_view row) { seen.emplace_back(row); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace env
