/*
 * Runs wants_channel_history over a table of texts. The rows cover capitals, both ends of the
 * phrase list and phrases inside longer words. They also cover near misses such as a hyphen or a
 * phrase missing its trailing blank.
 */
#include "tools/cues/channel_history_intent.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

TEST(WantsChannelHistory, Table) {
  struct Row {
    const char* label;
    std::string text;
    bool expected;
  };
  // "rate the past few" fails because the listed phrase ends in a blank the text lacks, while
  // "24hours" matches through "24h".
  const Row rows[] = {
      {"empty text", "", false},
      {"phrase in capitals", "Can you CATCH ME UP?", true},
      {"last phrase of the list", "what happened in here", true},
      {"first phrase of the list", "search the channel history please", true},
      {"phrase with its blank", "what did they say the past few days", true},
      {"phrase without its blank at the end", "rate the past few", false},
      {"inside a longer word", "anything new in the last 24hours", true},
      {"hyphen breaks the phrase", "a 24-hour window", false},
      {"hours ago", "2 hours ago", true},
      {"last week inside last weekend", "last weekend", true},
      {"no phrase covers it", "what was said three days back", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(wants_channel_history(row.text), row.expected);
  }
}

}  // namespace
}  // namespace tools
