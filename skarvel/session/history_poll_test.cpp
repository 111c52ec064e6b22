/*
 * Tests the request payload for each kind of last_seen_id, and the heartbeat timing on a fake
 * monotonic clock.
 */
#include "skarvel/session/history_poll.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "skarvel/session/module_globals.h"

namespace skarvel {
namespace {

TEST(HistoryPoll, PayloadAsksByLastSeenId) {
  struct Row {
    const char* label;
    const char* code;
    int64_t last_seen_id;
    const char* payload;
  };
  // The rows cover a negative, a zero and a positive last_seen_id, and a code whose quote,
  // backslash and tab must come out escaped.
  const Row rows[] = {
      {"never seen: one message, no after", "general", -1, R"({"code":"general","sort":"created","limit":1})"},
      {"seen 0: fifty, no after", "general", 0, R"({"code":"general","sort":"created","limit":50})"},
      {"seen 1234: after it", "general", 1234,
       R"({"code":"general","sort":"created","limit":50,"after":1234})"},
      {"code escaped", "a\"b\\c\td", 5, R"({"code":"a\"b\\c\td","sort":"created","limit":50,"after":5})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(get_messages_payload(row.code, row.last_seen_id), row.payload) << row.label;
  }
}

// The fake seam answers the monotonic reading with fake_now; its two other slots stay null.
double fake_now = 0;
double fake_mono() { return fake_now; }
const platform::ClockSeam fake_clock = {fake_mono, nullptr, nullptr};

// The beat rule on a link that was never connected: nothing goes out, which
// still counts as a beat.
class HistoryPollTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    init_globals();
    platform::set_clock_seam(&fake_clock);
    fake_now = 1000;
  }
  void TearDown() override {
    // Removing the seam after each test gives the real clock back to the other tests.
    platform::set_clock_seam(nullptr);
    init_globals();
  }
  // A default-constructed link, never connected, so a beat emits nothing yet still counts.
  platform::SioLink link;
};

TEST_F(HistoryPollTiming, BeatsOncePerInterval) {
  channels = {{"a", -1}, {"b", 12}};
  last_poll_time = 1000;
  // 59 seconds after the last poll is below the 60 s interval, so the call must leave both
  // counters unchanged.
  fake_now = 1059;
  EXPECT_FALSE(get_messages_after(link)) << "59 s after the last beat";
  EXPECT_EQ(beat_counter, 0);
  EXPECT_EQ(last_poll_time, 1000);

  fake_now = 1060;
  EXPECT_TRUE(get_messages_after(link)) << "exactly 60 s after it";
  EXPECT_EQ(beat_counter, 1);
  EXPECT_EQ(last_poll_time, 1060);
  EXPECT_FALSE(get_messages_after(link)) << "at once again";
  EXPECT_EQ(beat_counter, 1);
}

TEST_F(HistoryPollTiming, ChannelListMakesTheNextCallBeatAtOnce) {
  channels = {{"a", -1}};
  // last_poll_time set to minus the interval, as after a channels list, makes a poll at time 0 due
  // at once: 0 - (-60) = 60.
  last_poll_time = -heartbeat_s;
  fake_now = 0;
  EXPECT_TRUE(get_messages_after(link));
}

TEST_F(HistoryPollTiming, NoChannelsNeverBeat) {
  // Even far past any interval, an empty channel list gives false and leaves both counters at
  // their starting values.
  fake_now = 1e9;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(get_messages_after(link));
  EXPECT_EQ(beat_counter, 0);
  EXPECT_EQ(last_poll_time, 0);
}

}  // namespace
}  // namespace skarvel
