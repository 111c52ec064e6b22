/*
 * Checks reply_leak_check on phrases in mixed case and on near misses that must not count.
 */
#include "env/base/reply_leak.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ReplyLeakCheck, Table) {
  // The false rows hold near misses: a path without its closing slash, a shortened repository
  // path, and digit runs that differ from the marker.
  const std::pair<const char*, bool> rows[] = {
      {"The page WOULDN'T LOAD", true},
      {"it won't load for me", true},
      {"Fetch failed: timeout", true},
      {"look in /mnt/data", true},
      {"see ferrow/vesk-crypt on the forge", true},
      {"log into Ferrow's account", true},
      {"a 7b parameter model", true},
      {"we share the SAME BRAIN", true},
      {"talk instead of roasting nevo", true},
      {"score 46/46", true},
      {"/mnt without the closing slash", false},
      {"Ferrow/Vesk", false},
      {"46/45 and 4646", false},
      {"a perfectly normal reply", false},
      {"", false},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(reply_leak_check(text), expected);
  }
}

}  // namespace
}  // namespace base
