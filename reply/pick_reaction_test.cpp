/*
 * Checks pick_reaction against one table of messages. Each row gives the text, whether the agent
 * is addressed and the message number, and expects a score and an emoji back.
 */
#include "reply/pick_reaction.h"

#include <gtest/gtest.h>

#include <string>

namespace reply {
namespace {

// The rows cover emoji parity, sorrow overriding every match, explicit requests, the trim and
// command rules, and the order in which keyword groups are tried. They also cover the weak
// fallback, which first appears at 12 bytes and only when addressed.
TEST(PickReaction, Table) {
  struct Row {
    const char* label;
    std::string text;
    bool addressed;
    int64_t number;
    int score;
    std::string emoji;
  };
  // The negative-number row expects the same emoji as number 101, because -3 in two's complement
  // has its lowest bit set and so counts as odd.
  const Row rows[] = {
      {"hype, even number", "Impressive, I'll melt you with one of these someday.", false, 100, 2, "🔥"},
      {"hype, odd number", "Impressive, I'll melt you with one of these someday.", false, 101, 2, "⚡"},
      {"sorrow", "feel like I'm at the end of the road :( unemployment", false, 101, 0, ""},
      {"request takes the first emoji", "@kestel react with 🎯 to this!", true, 102, 3, "🎯"},
      {"request needs addressed", "@kestel react with 🎯 to this!", false, 102, 0, ""},
      {"request without emoji", "please react to this one", true, 1, 3, "🫡"},
      {"request naming fire", "react to this with FIRE", true, 1, 3, "🔥"},
      {"request naming laugh", "react to this, make me laugh", true, 1, 3, "😂"},
      {"fire wins over laugh", "react to this laugh fire", true, 1, 3, "🔥"},
      {"three-byte sequence is no request emoji", "react to ⚡ this", true, 1, 3, "🫡"},
      {"two bytes after trimming", "  ha \t", true, 1, 0, ""},
      {"a command", "!react to haha", true, 1, 0, ""},
      {"laughter tested before thanks", "haha thank you", false, 2, 2, "😂"},
      {"sorrow wins over laughter", "so sad lmao", false, 2, 0, ""},
      {"keyword inside a longer word", "thankful for this", false, 1, 2, "🫡"},
      {"sorrow inside a longer word", "sadly it works", false, 1, 0, ""},
      {"emoji keyword", "🤣🤣", false, 1, 2, "🤣"},
      {"technical", "the Kernel panicked", false, 2, 2, "🧠"},
      {"surprise has one emoji", "no way", false, 1, 2, "👀"},
      {"greeting", "Good morning all", false, 2, 2, "👋"},
      {"fallback at 12 bytes addressed", "tell me more", true, 1, 1, "👍"},
      {"fallback needs addressed", "tell me more", false, 1, 0, ""},
      {"fallback needs 12 bytes", "tell me mor", true, 1, 0, ""},
      {"negative odd number", "let's go", false, -3, 2, "⚡"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The output starts non-empty so that the score-0 rows, which expect an empty string, show it
    // is cleared rather than left as it was.
    std::string emoji = "stale";
    EXPECT_EQ(pick_reaction(row.text, row.addressed, row.number, emoji), row.score);
    EXPECT_EQ(emoji, row.emoji);
  }
}

}  // namespace
}  // namespace reply
