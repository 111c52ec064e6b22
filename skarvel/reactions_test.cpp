/*
 * Tests reaction targeting, the exact bytes of the add-reaction frame, and the per-channel pacing
 * in reaction_step. The step tests replace the monotonic clock with a fake one that reads
 * fake_now. They capture stdout to get the log line, and they record every frame handed to the
 * sender. The sender's result is whatever link_up holds.
 */
#include "skarvel/reactions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace skarvel {
namespace {

TEST(ReactionTarget, Table) {
  struct Row {
    const char* label;
    int level;
    std::optional<int64_t> reply_to;
    std::string content;
    int64_t expected;
  };
  // Every row after the first two must fall back to the message id 99, because it has no reply, a
  // reply to 0, a level below 3, or content without "that".
  const Row rows[] = {
      {"strong reply holding THAT", 3, 40, "THAT was great", 40},
      {"inside a longer word", 3, 40, "thats it", 40},
      {"no reply", 3, std::nullopt, "THAT was great", 99},
      {"reply to id 0", 3, 0, "that", 99},
      {"weak level", 2, 40, "that was great", 99},
      {"no that", 3, 40, "great", 99},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(reaction_target(row.level, 99, row.reply_to, row.content), row.expected);
  }
}

TEST(AddReactionFrame, ExactBytes) {
  EXPECT_EQ(add_reaction_frame(812, "🔥"), "42[\"add-reaction\",{\"messageId\":812,\"emoji\":\"🔥\"}]");
  // The quote, backslash and line feed in the emoji each come out as an escaped two-character
  // sequence, and the negative id is written unchanged.
  EXPECT_EQ(add_reaction_frame(-3, "a\"\\\n"), "42[\"add-reaction\",{\"messageId\":-3,\"emoji\":\"a\\\"\\\\\\n\"}]");
}

double fake_now = 0;
// Only the monotonic reading is faked; the other two callbacks return 0 and ignore their argument.
const platform::ClockSeam kFakeClock{
    [] { return fake_now; }, [] { return int64_t{0}; }, [](double) {}};

class ReactionStepTest : public testing::Test {
 protected:
  void SetUp() override {
    // This is set before each test, so the first stamp in every test reads 1000 s; TearDown clears
    // the seam again.
    fake_now = 1000.0;
    platform::set_clock_seam(&kFakeClock);
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }

  // One message through the step with the stub level and emoji; the frames
  // sent and the log lines are kept.
  void step(int64_t id, int level, std::string_view emoji = "🔥", bool addressed = false,
            std::optional<int64_t> reply_to = std::nullopt, std::string_view content = "text",
            std::string_view channel = "general") {
    testing::internal::CaptureStdout();
    reaction_step(pace, {channel, content, addressed, id, reply_to}, level, emoji, "Nevo",
                  [this](std::string_view frame) {
                    frames.emplace_back(frame);
                    return link_up;
                  });
    log += testing::internal::GetCapturedStdout();
  }

  std::vector<ReactionPace> pace;
  std::vector<std::string> frames;
  std::string log;
  bool link_up = true;
};

TEST_F(ReactionStepTest, FirstMessageOfAChannelReactsAtOnce) {
  // A new entry's -200 s stamp is 1200 s behind the fake clock, and the test expects even a weak
  // level-2 pick to go out at once.
  step(1, 2);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], R"(42["add-reaction",{"messageId":1,"emoji":"🔥"}])");
  EXPECT_EQ(log, "Nevo reacted 🔥 to message 1 in #general\n");
  ASSERT_EQ(pace.size(), 1u);
  EXPECT_EQ(pace[0].channel_code, "general");
  EXPECT_EQ(pace[0].last_reaction_s, 1000.0);
  EXPECT_EQ(pace[0].messages_since, 0);
}

TEST_F(ReactionStepTest, WeakPicksWaitForMessagesAndTime) {
  step(1, 2);  // reacts, stamps at 1000 s
  fake_now = 1060.0;
  step(4, 2);  // 1 message, 60 s: no
  step(7, 2);
  step(1, 2);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(pace[0].messages_since, 3);
  // This level-3 pick is sent with only 3 messages counted and no time passed, and it resets the
  // count and stamps 1060 s.
  step(4, 3);  // strong: at once, whatever the pace
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_EQ(pace[0].messages_since, 0);
  EXPECT_EQ(pace[0].last_reaction_s, 1060.0);
  for (int64_t id : {1, 4, 7}) step(id, 2);
  fake_now = 1060.0 + 95.0;
  // After the strong reaction, three weak messages plus this one make 4 since the stamp, with 95 s
  // elapsed; this is the first weak pick let through since then.
  step(1, 2);  // the 4th message, 95 s on
  EXPECT_EQ(frames.size(), 3u);
}

TEST_F(ReactionStepTest, ChannelsArePacedApart) {
  step(1, 2, "🔥", false, std::nullopt, "text", "a");
  step(1, 2, "🔥", false, std::nullopt, "text", "b");
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_EQ(pace.size(), 2u);
}

TEST_F(ReactionStepTest, EmptyEmojiSendsNothingAndKeepsTheEntry) {
  step(1, 2, "");
  EXPECT_TRUE(frames.empty());
  ASSERT_EQ(pace.size(), 1u);
  // 5 is the new entry's preset; the second message adds one more, because nothing stamped the
  // entry in between.
  EXPECT_EQ(pace[0].messages_since, 5);
  EXPECT_EQ(pace[0].last_reaction_s, -200.0);
  step(1, 2, "");
  EXPECT_EQ(pace[0].messages_since, 6);
}

TEST_F(ReactionStepTest, FailedSendPrintsNothingButStampsTheEntry) {
  link_up = false;
  step(1, 2);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(log, "");
  EXPECT_EQ(pace[0].messages_since, 0);
  EXPECT_EQ(pace[0].last_reaction_s, 1000.0);
}

TEST_F(ReactionStepTest, StrongReactionToAReplyAboutThatGoesToTheMessageRepliedTo) {
  step(50, 3, "😂", true, 40, "THAT was great");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], R"(42["add-reaction",{"messageId":40,"emoji":"😂"}])");
  EXPECT_EQ(log, "Nevo reacted 😂 to message 40 in #general\n");
}

TEST_F(ReactionStepTest, ChannelCodeInTheLogLineCannotBreakIt) {
  // log_safe turns the line feed in the channel code into a blank, as the expected line shows.
  step(1, 3, "🔥", false, std::nullopt, "text", "gen\neral");
  EXPECT_EQ(log, "Nevo reacted 🔥 to message 1 in #gen eral\n");
}

}  // namespace
}  // namespace skarvel
