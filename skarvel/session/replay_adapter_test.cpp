/*
 * Tests the cuts and start values of a fresh ReplayAdapter, and the byte at which
 * replay_add_game_text stops accepting records.
 */
#include "skarvel/session/replay_adapter.h"

#include <gtest/gtest.h>

#include <string>

namespace skarvel {
namespace {

TEST(ReplayAdapter, AFreshRecordForOneRun) {
  const std::string long_name = std::string(62, 'n') + "\xC3\xA9" + "tail";  // byte 63 is inside a character
  const std::string lines(50005, 'g');
  const ReplayAdapter adapter = make_replay_adapter(long_name, "MineBot\nFishBot\n", lines, "{\"cmd\":\"!w\"}\n");
  EXPECT_EQ(adapter.channel_code, std::string(62, 'n'));
  EXPECT_EQ(adapter.game_account, "MineBot");
  EXPECT_EQ(adapter.game_text, std::string(50000, 'g'));
  EXPECT_EQ(adapter.fixture_text, "{\"cmd\":\"!w\"}\n");
  EXPECT_EQ(adapter.clock, 603);
  // Summing the counters and joining the texts checks every start value in one line; both hold
  // when each counter is zero and each text is empty.
  EXPECT_EQ(adapter.send_count + adapter.invented + adapter.inferred + adapter.dup_sends, 0);
  EXPECT_EQ(adapter.last_command + adapter.last_answer + adapter.sent_log, "");

  // With no line feed, the whole 70-byte line is the first account, cut to 63 ASCII bytes; an
  // empty list gives an empty account.
  EXPECT_EQ(make_replay_adapter(std::string(70, 'a'), std::string(70, 'b'), "", "").game_account, std::string(63, 'b'));
  EXPECT_EQ(make_replay_adapter("s", "", "", "").game_account, "");
}

TEST(ReplayAdapter, GameTextStaysBelowItsCapacity) {
  ReplayAdapter adapter = make_replay_adapter("s", "", std::string(59990, 'g'), "");
  EXPECT_EQ(adapter.game_text.size(), 50000u);
  // The constructor cut the 59990 bytes to 50000, so the test sets the text directly to bring it
  // within one record of the capacity.
  adapter.game_text = std::string(59990, 'g');
  EXPECT_TRUE(replay_add_game_text(adapter, "12345678"));
  EXPECT_EQ(adapter.game_text.size(), 59999u);
  EXPECT_EQ(adapter.game_text.substr(59990),
            "\x1E"
            "12345678");
  EXPECT_FALSE(replay_add_game_text(adapter, "")) << "one more byte would reach 60000";
  EXPECT_EQ(adapter.game_text.size(), 59999u);
}

}  // namespace
}  // namespace skarvel
