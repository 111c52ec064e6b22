/*
 * Checks is_gift_command against a table of chat texts, each row pairing the text with whether it
 * should count as a gift; SCOPED_TRACE names the failing text in the test output.
 */
#include "env/core/gift_command.h"

#include <gtest/gtest.h>

namespace env {
namespace {

TEST(GiftCommand, GivingWordsAndMentions) {
  struct Row {
    const char* command;
    bool gift;
  };
  // The rows expect case, a leading character other than '!', and a mention of another player all
  // to count. Longer words such as "!giveaway" or "!payday", which only begin like a gift word,
  // and the empty text do not count.
  const Row rows[] = {
      {"!give bob 50", true},
      {"!GIFT sword", true},
      {"/pay 5", true},
      {"?send 10 to ann", true},
      {"!!transfer all", true},
      {"donate 3", true},
      {"!tip", true},
      {"$trade gems", true},
      {"!lend 9", true},
      {"!share loot", true},
      {"!give-all", true},
      {"<Give 50 coins>", true},
      {"!buy sword @bob", true},
      {"!duel @ann", true},
      {"!work", false},
      {"!giveaway", false},
      {"!payday", false},
      {"!shop", false},
      {"!sell gift", false},
      {"mail me @ ", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(is_gift_command(row.command), row.gift);
  }
}

}  // namespace
}  // namespace env
