/*
 * Table test of is_image_url: each row gives an address and whether it must count as a picture.
 * Case folding, a query or fragment after the path, and short or empty input are covered.
 */
#include "tools/image_url.h"

#include <gtest/gtest.h>

namespace tools {
namespace {

TEST(IsImageUrl, Table) {
  struct Row {
    const char* label;
    const char* url;
    bool expected;
  };
  // The false rows guard the edges: an extension that appears only in the query, one with no dot
  // before it, and ".png" alone, which ends in an extension but falls under the five-byte minimum.
  const Row rows[] = {
      {"bare upload path", "/uploads/1797524201823-meme.jpg", true},
      {"upper-case extension", "https://h/a.PNG", true},
      {"five-byte extensions", "https://h/a.jpeg", true},
      {"webp", "https://h/a.WebP", true},
      {"gif", "x.gif", true},
      {"query after the path", "https://h/a.png?size=2", true},
      {"fragment after the path", "https://h/a.jpg#top", true},
      {"extension only in the query", "https://h/page?img=a.png", false},
      {"other extension", "/uploads/notes.txt", false},
      {"no dot before the extension", "https://h/apng", false},
      {"four bytes are too short", ".png", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(is_image_url(row.url), row.expected);
  }
}

}  // namespace
}  // namespace tools
