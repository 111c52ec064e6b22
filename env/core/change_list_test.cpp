/*
 * Checks change_list through tables. It covers numeric equality, unreadable values, names absent
 * from the start, the limit of 7 shared across calls, and the byte limit of the changed list.
 */
#include "env/core/change_list.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(ChangeList, ChangedAndUnchangedNumbers) {
  struct Row {
    const char* label;
    const char* current;
    const char* start;
    const char* changed;
    const char* unchanged;
  };
  const Row rows[] = {
      {"one changed, one the same", "coins=15\nhp=10\n", "coins=12\nhp=10\n", "coins 12 -> 15", "hp 10"},
      {"a name without a start line is left out", "gems=3\n", "coins=3\n", "", ""},
      {"values compare as numbers", "a=1.50\nb=-2e1\n", "a=1.5\nb=-20\n", "", "a 1.50; b -2e1"},
      {"no number reads as 0", "x=lots\ny=+3\n", "x=0\ny=3\n", "", "x lots; y +3"},
      {"an empty new value", "z=\n", "z=4\n", "z 4 -> ", ""},
      {"lines without = and empty lines", "junk\n\ncoins=2\n", "coins=1\n", "coins 1 -> 2", ""},
      {"the first start line of the name", "hp=5\n", "hp=\nhp=9\nhp=5\n", "hp 9 -> 5", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string changed;
    std::string unchanged;
    int64_t count = 0;
    change_list(row.current, row.start, changed, count, unchanged);
    EXPECT_EQ(changed, row.changed);
    EXPECT_EQ(unchanged, row.unchanged);
  }
}

TEST(ChangeList, ListsStopAtTheirLimits) {
  std::string current;
  std::string start;
  for (int i = 0; i < 5; ++i) {
    current += "n" + std::to_string(i) + "=1\n";
    start += "n" + std::to_string(i) + "=1\n";
  }
  std::string changed;
  std::string unchanged;
  int64_t count = 0;
  change_list(current, start, changed, count, unchanged);
  // The second call starts at a count of 5, so it adds only n0 and n1 before the count reaches 7.
  change_list(current, start, changed, count, unchanged);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(unchanged, "n0 1; n1 1; n2 1; n3 1; n4 1; n0 1; n1 1");

  // The changed list takes items while it is shorter than 577 bytes.
  const std::string long_name(569, 'q');  // its item is 576 bytes
  changed.clear();
  // The 569-byte name plus " 1 -> 2" makes 576 bytes. That is below 577, so "r" is still added,
  // which takes the list over the limit, and "s" is dropped.
  change_list(long_name + "=2\nr=2\ns=2\n", long_name + "=1\nr=1\ns=1\n", changed, count, unchanged);
  EXPECT_EQ(changed, long_name + " 1 -> 2; r 1 -> 2");
}

}  // namespace
}  // namespace env
