#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// "a" + é (2 bytes) + € (3 bytes) + 😀 (4 bytes): offsets 0, 1, 3, 6, 10.
constexpr std::string_view mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

struct CutRow {
  const char* label;
  std::size_t max_bytes;
  std::string_view head;
  std::string_view tail;
};

TEST(Utf8Test, HeadAndTailCutAtCharacterBoundaries) {
  // Labels name where the head's cut falls; the tail's start falls at the
  // mirrored offset from the end.
  const CutRow rows[] = {
      {"zero", 0, "", ""},
      {"inside 2-byte char (tail inside 4-byte)", 2, "a", ""},
      {"after 2-byte char", 3, "a\xC3\xA9", ""},
      {"inside 3-byte char", 5, "a\xC3\xA9", "\xF0\x9F\x98\x80"},
      {"after 3-byte char", 6, "a\xC3\xA9\xE2\x82\xAC", "\xF0\x9F\x98\x80"},
      {"inside 4-byte char (tail inside 2-byte)", 8, "a\xC3\xA9\xE2\x82\xAC", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"one before the end", 9, "a\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"whole", 10, mixed, mixed},
      {"past the end", 50, mixed, mixed},
  };
  for (const CutRow& row : rows) {
    EXPECT_EQ(utf8_head(mixed, row.max_bytes), row.head) << row.label;
    EXPECT_EQ(utf8_cut_length(mixed, row.max_bytes), row.head.size()) << row.label;
    EXPECT_EQ(utf8_tail(mixed, row.max_bytes), row.tail) << row.label;
  }
}

// Stray continuation bytes at the front back the head off to nothing and move
// the tail's start to the end, never past the text.
TEST(Utf8Test, OnlyContinuationBytes) {
  constexpr std::string_view stray = "\x80\x80\x80";
  EXPECT_EQ(utf8_cut_length(stray, 2), 0u);
  EXPECT_EQ(utf8_tail(stray, 2), "");
}

}  // namespace
}  // namespace platform
