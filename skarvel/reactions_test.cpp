#include "skarvel/reactions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace skarvel {
namespace {

TEST(ShouldReact, Table) {
  struct Row {
    const char* label;
    int level;
    int64_t messages_since;
    double elapsed_s;
    int64_t id;
    bool addressed;
    bool expected;
  };
  const Row rows[] = {
      {"level 2, id 1 (r 2), fresh channel", 2, 5, 1e6, 1, false, true},
      {"level 2, id 1, addressed", 2, 5, 1e6, 1, true, true},
      {"level 2, id 0 (r 9) never", 2, 50, 1e6, 0, true, false},
      {"level 2, id 3 (r 8) never", 2, 50, 1e6, 3, true, false},
      {"level 2, id 8 (r 3), addressed", 2, 5, 200.0, 8, true, true},
      {"level 2, id 8 (r 3), not addressed", 2, 5, 200.0, 8, false, false},
      {"level 2, too few messages", 2, 3, 200.0, 1, false, false},
      {"level 2, 60 s after the last reaction", 2, 50, 60.0, 1, true, false},
      {"level 2, just at 95 s", 2, 4, 95.0, 1, false, true},
      {"level 3 at 60 s with no messages", 3, 0, 60.0, 0, false, true},
      {"level 4 counts as strong", 4, 0, 0.0, 0, false, true},
      {"level 0", 0, 50, 1e6, 1, true, false},
      {"negative level", -1, 50, 1e6, 1, true, false},
      {"level 1, id 7 (r 0), addressed, 9 messages", 1, 9, 95.0, 7, true, true},
      {"level 1 needs addressed", 1, 9, 95.0, 7, false, false},
      {"level 1 needs 9 messages", 1, 8, 95.0, 7, true, false},
      {"level 1 needs r 0", 1, 50, 1e6, 1, true, false},
      {"only the low 12 bits of the id count", 2, 5, 1e6, 4096 + 1, false, true},
      {"negative id", 2, 5, 1e6, -4095, false, true},  // -4095 & 4095 = 1
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(should_react(row.level, row.messages_since, row.elapsed_s, row.id, row.addressed), row.expected);
  }
}

TEST(ShouldReact, RollLimitsDependOnAddressing) {
  // r for ids 0..9 is 9 2 5 8 1 4 7 0 3 6: below 3 are ids 1, 4, 7; below 4 adds id 8.
  std::vector<int64_t> unaddressed, addressed;
  for (int64_t id = 0; id < 10; ++id) {
    if (should_react(2, 4, 95.0, id, false)) unaddressed.push_back(id);
    if (should_react(2, 4, 95.0, id, true)) addressed.push_back(id);
  }
  EXPECT_EQ(unaddressed, (std::vector<int64_t>{1, 4, 7}));
  EXPECT_EQ(addressed, (std::vector<int64_t>{1, 4, 7, 8}));
}

TEST(ReactionTarget, Table) {
  struct Row {
    const char* label;
    int level;
    std::optional<int64_t> reply_to;
    std::string content;
    int64_t expected;
  };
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
  EXPECT_EQ(add_reaction_frame(-3, "a\"\\\n"), "42[\"add-reaction\",{\"messageId\":-3,\"emoji\":\"a\\\"\\\\\\n\"}]");
}

double fake_now = 0;
const platform::ClockSeam kFakeClock{
    [] { return fake_now; }, [] { return int64_t{0}; }, [](double) {}};

class ReactionStepTest : public testing::Test {
 protected:
  void SetUp() override {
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
  step(4, 3);  // strong: at once, whatever the pace
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_EQ(pace[0].messages_since, 0);
  EXPECT_EQ(pace[0].last_reaction_s, 1060.0);
  for (int64_t id : {1, 4, 7}) step(id, 2);
  fake_now = 1060.0 + 95.0;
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
  step(1, 3, "🔥", false, std::nullopt, "text", "gen\neral");
  EXPECT_EQ(log, "Nevo reacted 🔥 to message 1 in #gen eral\n");
}

}  // namespace
}  // namespace skarvel
