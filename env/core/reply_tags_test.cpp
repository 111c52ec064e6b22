/*
 * Table tests of the tag reader on short replies, plus the clamp on huge waits and the first-match
 * rule of tag_after.
 */
#include "env/core/reply_tags.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(ReadReplyTags, Table) {
  // Without a wait phrase, a time unit gives nothing ("5s"). "Try again in 2 min" has a phrase,
  // but the blank before "min" leaves the number without a unit, so it becomes an event tag
  // labelled "in".
  const struct {
    std::string text;
    std::string tags;
  } rows[] = {
      {"Wait 14s before mining again.", "e wait=14\n"},
      {"Enough in 1m 50s", "e wait=60\ne wait=50\n"},
      {"Try again in 2 min", "e in=2\n"},
      {"5s", ""},
      {"you got 5s", ""},
      {"Ready in 1.5m", "e wait=90\n"},
      {"back in 1h", "e wait=3600\n"},
      {"too tired, 0.4s", "e wait=0\n"},
      {"cooldown 3secs or 2mins", "e wait=3\ne wait=120\n"},
      {"cooldown: 5days", ""},
      {"Coins: 1,250.5", "s coins=1250.5\n"},
      {"You have 3 fish", "s have=3\n"},
      {"HP: 50/100", "s hp=50\n"},
      {"Sold for $63.50", "e for $=63.50\n"},
      {"Balance: $500", "s balance $=500\n"},
      {"US$5", ""},
      {"v1.5", ""},
      {"item-3", ""},
      {"x2", ""},
      {"2nd place: 5", ""},
      {"42 coins", ""},
      {"Gold Coins : 7", "s gold coins=7\n"},
      {"A very long label of words here: 9", "s ong label of words here=9\n"},
      {"Score ... 12", ""},
      {"got 3rd, 10xp", ""},
      {"rank 1.2.3", "e rank=1.2.3\n"},
      {"line one:\n 8", ""},
      {"Price 12,50, then 3,", "e price=1250\ne then=3\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Tags start as "x\n" to show that the reader appends and leaves earlier lines alone.
    std::string tags = "x\n";
    read_reply_tags(row.text, tags);
    EXPECT_EQ(tags, "x\n" + row.tags);
  }
}

TEST(ReadReplyTags, HugeWaitsAreHeldAtTheLargestCount) {
  std::string tags;
  read_reply_tags("again in 99999999999999999999s", tags);
  EXPECT_EQ(tags, "e wait=9223372036854775807\n");
}

TEST(TagAfter, FirstLineWithSomethingAfterThePrefix) {
  std::string_view rest;
  // The first line has nothing after the prefix, so the second line's "12" is taken and the later
  // "5" is never reached.
  EXPECT_TRUE(tag_after("e for $=\ne for $=12\ne for $=5\n", "e for $=", rest));
  EXPECT_EQ(rest, "12");
  EXPECT_FALSE(tag_after("e for $=\ns for $=3\n", "e for $=", rest));
}

}  // namespace
}  // namespace env
