#include "platform/bounded.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(BoundedTest, BoundedAddRemovesOneOldestPerAdd) {
  std::vector<int> list;
  for (int i = 1; i <= 5; ++i) bounded_add(list, i, 3);
  EXPECT_EQ(list, (std::vector<int>{3, 4, 5}));
}

// A list already past its cap (a lowered setting) shrinks by one per add, not
// all at once.
TEST(BoundedTest, BoundedAddOnOverfullListRemovesOnlyOne) {
  std::vector<int> list = {1, 2, 3, 4, 5};
  bounded_add(list, 6, 2);
  EXPECT_EQ(list, (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST(BoundedTest, FixedAddTakesUpToCapacity) {
  std::vector<std::string> list;
  fixed_add(list, std::string("a"), 2);
  fixed_add(list, std::string("b"), 2);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

TEST(BoundedDeathTest, FixedAddPastCapacityIsFatal) {
  std::vector<int> list = {1, 2};
  EXPECT_EXIT(fixed_add(list, 3, 2), testing::ExitedWithCode(1),
              "fatal: bounded list is full at .*bounded_test\\.cpp:[0-9]+");
}

}  // namespace
}  // namespace platform
