/*
 * Checks that CR LF becomes a blank followed by " / ", and that 0x1E is copied as it is.
 */
#include "env/claims/join_slash.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(JoinSlash, FlattensToOneLine) {
  std::string out = "row: ";
  join_slash("a\nb\tc\r\nd\x1e", out);
  EXPECT_EQ(out, "row: a / b c  / d\x1e");
}

}  // namespace
}  // namespace env
