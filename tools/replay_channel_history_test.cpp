/*
 * Checks the replay report row by row, appending each time to text already in out, so the append
 * is checked along with the report. A separate test checks the folding and the character-boundary
 * cut of a long text.
 */
#include "tools/replay_channel_history.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

// Two records split by 0x1E, each with its own speaker.
const std::string kTwoJokes =
    "JWix: shader joke one\x1E"
    "Drovak: vulkan joke two";

TEST(ReplayChannelHistory, Reports) {
  struct Row {
    const char* label;
    std::string history;
    const char* query;
    bool from_message;
    bool matched;
    std::string report;
  };
  // The empty-texts row holds five records: "", "Drovak:", "", "ann: yo  " and "". Only ann's has
  // text, so scanned is 1. In the speaker-name row, "drovak joke" matches only Drovak's record,
  // though "joke" is in both.
  const Row rows[] = {
      {"speaker and word", kTwoJokes, "from:Drovak vulkan", false, true,
       "CHANNEL HISTORY (replay, window=last 720h, scanned=2 msgs, matched=1):\n"
       "Drovak: vulkan joke two\n"},
      {"plain words of a message filter nothing", kTwoJokes, "vulkan", true, true,
       "CHANNEL HISTORY (replay, window=last 24h, scanned=2 msgs, matched=2):\n"
       "JWix: shader joke one\nDrovak: vulkan joke two\n"},
      {"empty history", "", "", true, false, "CHANNEL HISTORY (replay, window=last 24h, scanned=0 msgs, matched=0):\n"},
      {"nothing matches: the header alone", kTwoJokes, "opengl", false, false,
       "CHANNEL HISTORY (replay, window=last 720h, scanned=2 msgs, matched=0):\n"},
      {"no colon: spoken by user", "hello there", "", true, true,
       "CHANNEL HISTORY (replay, window=last 24h, scanned=1 msgs, matched=1):\nuser: hello there\n"},
      {"the speaker stands as recorded", " JWix : hi", "from:jwix", false, true,
       "CHANNEL HISTORY (replay, window=last 720h, scanned=1 msgs, matched=1):\n JWix : hi\n"},
      {"empty records and empty texts are not counted",
       "\x1E"
       "Drovak:\x1E\x1E"
       "ann: yo  \x1E",
       "", true, true, "CHANNEL HISTORY (replay, window=last 24h, scanned=1 msgs, matched=1):\nann: yo\n"},
      {"a word in the speaker's name counts", kTwoJokes, "drovak joke", false, true,
       "CHANNEL HISTORY (replay, window=last 720h, scanned=2 msgs, matched=1):\nDrovak: vulkan joke two\n"},
      {"the window only shows", "ann: old news", "hours=3", false, true,
       "CHANNEL HISTORY (replay, window=last 3h, scanned=1 msgs, matched=1):\nann: old news\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A leading marker shows the report is appended, not assigned.
    std::string out = "before|";
    EXPECT_EQ(replay_channel_history(row.history, row.query, row.from_message, out), row.matched);
    EXPECT_EQ(out, "before|" + row.report);
  }
}

TEST(ReplayChannelHistory, LongTextIsFoldedAndCutAtACharacter) {
  // 276 ASCII bytes, then a two-byte character across the 277-byte budget.
  const std::string text = "a\tb\nc" + std::string(271, 'x') + "\xC3\xA9" + "tail";
  std::string out;
  EXPECT_TRUE(replay_channel_history("ann:" + text, "", false, out));
  EXPECT_EQ(out, "CHANNEL HISTORY (replay, window=last 24h, scanned=1 msgs, matched=1):\nann: a b c" +
                     std::string(271, 'x') + "\n");
}

}  // namespace
}  // namespace tools
