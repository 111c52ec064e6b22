/*
 * Table test of url_end: each row gives a text, a start offset and the link expected between the
 * start and the returned end. ASSERT_GE keeps substr from being given a negative length if an end
 * fell before its start. The two checks after the table cover a start equal to the text's size and
 * a start past it, both returned unchanged.
 */
#include "reply/review/url_end.h"

#include <gtest/gtest.h>

#include <string>

namespace reply {
namespace {

TEST(UrlEnd, Table) {
  struct Row {
    const char* label;
    std::string text;
    std::size_t start;
    std::string expected_link;
  };
  // In the last row the scan runs from offset 1 to the end at 4; giving back the three periods
  // stops at 1, so the link is empty.
  const Row rows[] = {
      {"closing parenthesis ends it", "see https://h/a).", 4, "https://h/a"},
      {"final period given back", "https://h/a.", 0, "https://h/a"},
      {"every trailing mark given back", "https://h/a.?!", 0, "https://h/a"},
      {"tab ends it", "https://h/a\tb", 0, "https://h/a"},
      {"line feed ends it", "https://h/a\nb", 0, "https://h/a"},
      {"non-ASCII bytes belong to it", "https://h/caf\xC3\xA9 x", 0, "https://h/caf\xC3\xA9"},
      {"< and ] belong to it", "https://h/<a]b> x", 0, "https://h/<a]b"},
      {"quote, apostrophe and backtick end it", "https://h/a\"b https://h/c'd https://h/e`f", 0, "https://h/a"},
      {"never before the start", "x...", 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::size_t end = url_end(row.text, row.start);
    ASSERT_GE(end, row.start);
    EXPECT_EQ(row.text.substr(row.start, end - row.start), row.expected_link);
  }
  EXPECT_EQ(url_end("abc", 3), 3u);
  EXPECT_EQ(url_end("abc", 7), 7u);
}

}  // namespace
}  // namespace reply
