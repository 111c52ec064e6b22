#include "platform/fatal.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Both on one line, so the expected line number follows the code.
void fail_here() { fatal_error("index out of bounds"); } constexpr int fail_line = __LINE__;

TEST(FatalDeathTest, MessageNamesTheSourceLocation) {
  EXPECT_EXIT(fail_here(), testing::ExitedWithCode(1),
              "^fatal: index out of bounds at .*fatal_test\\.cpp:" + std::to_string(fail_line) +
                  " \\(.*fail_here.*\\)\n$");
}

TEST(FatalDeathTest, CheckFailsOnlyOnFalse) {
  check(true, "never");
  EXPECT_EXIT(check(false, "list too long"), testing::ExitedWithCode(1), "fatal: list too long at .*fatal_test\\.cpp");
}

}  // namespace
}  // namespace platform
