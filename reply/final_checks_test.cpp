/*
 * Checks the final clean-up with tables of cases. cut_long_list and drop_echoed_line are tested as
 * plain functions. voice_cleanup runs against the fixture's scripted model server, with stdout
 * captured into the log to check the voice lines.
 */
#include "reply/final_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/prefix_slot.h"
#include "reply/turn_test_support.h"

namespace reply {
namespace {

using vesk_testing::json_quoted;

// Items are unique: names cycle through names[i % 6] with the index added. joined(3, ", ", false)
// gives "Bo1, Cy2, Di3", and with numbers it gives "1, 2, 3".
std::string joined(int count, const std::string& separator, bool numbers) {
  static const char* names[] = {"Ada", "Bo", "Cy", "Di", "Ed", "Flo"};
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += separator;
    text += numbers ? std::to_string(i) : std::string(names[i % 6]) + std::to_string(i);
  }
  return text;
}

TEST(FinalChecks, ACutOffListLosesItsBrokenEnd) {
  const std::string names = joined(30, ", ", false);
  const std::string numbers = joined(120, ", ", true);  // 474 bytes: padded past 900 below
  // 500 bytes of padding lift the list past the 900-byte bound, and its 119 commas pass the
  // 95-comma bound.
  const std::string long_numbers = "Here: " + std::string(500, 'x') + " " + numbers;
  // The expected cut keeps everything before ", 120".
  const std::string before_last = long_numbers.substr(0, long_numbers.rfind(", "));
  const std::string tail = " ... (say continue for the next batch)";
  struct Row {
    const char* label;
    std::string reply, expected;
  };
  // "a short number list stays" has 119 commas but only 474 bytes, under the number-list byte
  // bound.
  const Row rows[] = {
      {"names ending with a comma", names + ",", names + tail},
      {"blanks after the last comma", names + ",  \n", names + tail},
      {"a list that ends on a word is whole", names, names},
      {"24 commas are no list", joined(24, ", ", false) + ",", joined(24, ", ", false) + ","},
      {"a long list ending on a number", long_numbers, before_last + tail},
      {"one that offers to go on stays", long_numbers + ", say continue", long_numbers + ", say continue"},
      {"a short number list stays", numbers, numbers},
      {"a cut at byte 20 or earlier keeps the list", "ab" + std::string(25, ',') + std::string(60, ' ') + ",",
       "ab" + std::string(25, ',') + std::string(60, ' ') + ","},
  };
  for (const Row& row : rows) {
    std::string reply = row.reply;
    cut_long_list(reply);
    EXPECT_EQ(reply, row.expected) << row.label;
  }
}

TEST(FinalChecks, AnEchoedTranscriptLineIsDropped) {
  struct Row {
    const char* label;
    std::string speaker, reply, expected;
  };
  // "too short to be an echo" is 10 bytes, not more than the 7-byte prefix plus 4.
  const Row rows[] = {
      {"the echo and the answer", "alice", "alice: what time is it?\n  It is noon. ", "It is noon."},
      {"the speaker's name in other case", "alice", "ALICE: what time?\nNoon.", "Noon."},
      {"only the echoed line stays", "alice", "alice: what time is it?", "alice: what time is it?"},
      {"an empty answer after it", "alice", "alice: what time is it?\n   ", "alice: what time is it?\n   "},
      {"too short to be an echo", "alice", "alice: x\ny", "alice: x\ny"},
      {"another speaker", "alice", "bob: hi\nthere", "bob: hi\nthere"},
      {"no speaker", "", ": hi there\nyes", ": hi there\nyes"},
  };
  for (const Row& row : rows) {
    std::string reply = row.reply;
    drop_echoed_line(reply, row.speaker);
    EXPECT_EQ(reply, row.expected) << row.label;
  }
}

class VoiceCleanup : public turn_test::TurnFixture {
 protected:
  // The prefix slot is prepared for the bot "Nevo" against the fixture's server, with its stdout
  // swallowed. The slot's prompt then gets a question, the generation tail and a draft appended.
  void SetUp() override {
    TurnFixture::SetUp();
    ::testing::internal::CaptureStdout();
    const bool prepared = model::prepare_prefix_slot(turn.prefix_slot, base_url, 0, "Nevo", "chat", "You are Nevo.", "");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(prepared);
    turn.prefix_slot.prompt += "question" + turn.prefix_slot.generation_tail + "draft";
  }
  // Runs voice_cleanup on a fresh outcome and adds whatever it printed to the log.
  std::string clean(const std::string& reply) {
    ReplyOutcome outcome;
    outcome.reply_text = reply;
    ::testing::internal::CaptureStdout();
    voice_cleanup(turn, outcome);
    log += ::testing::internal::GetCapturedStdout();
    return outcome.reply_text;
  }
  TurnState turn = turn_for("how is it going?");
};

TEST_F(VoiceCleanup, AThirdPersonReplyIsWrittenAgainWhenTheRewriteIsBetter) {
  struct Row {
    const char* label;
    std::vector<std::string> rewrites;
    std::string expected;
    std::vector<std::string> lines;
  };
  // Row one's rewrite names the bot zero times, so the loop ends after retry 1. Row two is refused
  // once for "HARNESS" and once for a run of words shared with the note. Row three's rewrites name
  // the bot once and twice, never fewer than the draft's one.
  const Row rows[] = {
      {"the first rewrite names it less", {"I am doing fine, thanks."}, "I am doing fine, thanks.",
       {"Nevo [voice: named itself, rewrote in first person on retry 1]"}},
      {"a note and a parrot are kept out",
       {"[HARNESS] I am fine.", "Sure, saying I, me, my is easy."},
       "Nevo is doing fine.",
       {"Nevo [voice: named itself, retry 1 kept the draft]", "Nevo [voice: named itself, retry 2 kept the draft]"}},
      {"a rewrite that names it as often", {"Nevo is great.", "Fine here, Nevo out. I mean Nevo."}, "Nevo is doing fine.",
       {"Nevo [voice: named itself, retry 1 kept the draft]", "Nevo [voice: named itself, retry 2 kept the draft]"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string list;
    // Each rewrite becomes one scripted completion, answered in order.
    for (const std::string& rewrite : row.rewrites) list += (list.empty() ? "" : std::string(",")) + R"({"content":)" + json_quoted(rewrite) + "}";
    ASSERT_TRUE(model.script(R"({"completions":[)" + list + "]}"));
    ASSERT_TRUE(model.forget_requests());
    log.clear();
    EXPECT_EQ(clean("Nevo is doing fine."), row.expected);
    for (const std::string& line : row.lines) EXPECT_NE(log.find(line + "\n"), std::string::npos) << log;
    // One /completion request per retry that asked for a rewrite.
    EXPECT_EQ(model.requests_to("/completion").size(), row.rewrites.size());
    const std::string body = model.requests_to("/completion").front().body;
    // The first rewrite request carries the third-person harness note.
    EXPECT_NE(body.find("That draft names you in the third person."), std::string::npos);
  }
}

// Either condition alone blocks the rewrite, so no model request is made and nothing is logged.
TEST_F(VoiceCleanup, NoRewriteInAGameSessionOrWithoutASlot) {
  ASSERT_TRUE(model.forget_requests());
  turn.in_game_session = true;
  EXPECT_EQ(clean("Nevo is doing fine."), "Nevo is doing fine.");
  turn.in_game_session = false;
  turn.prefix_slot.ready = false;
  EXPECT_EQ(clean("Nevo is doing fine."), "Nevo is doing fine.");
  EXPECT_TRUE(model.requests_to("/completion").empty());
  EXPECT_EQ(log, "");
}

TEST_F(VoiceCleanup, SelfAddressGoesUnlessTheBotIsTheSpeaker) {
  // With no slot only the self-address strip acts, which removes "Nevo, " and capitalises what
  // follows.
  turn.prefix_slot.ready = false;
  EXPECT_EQ(clean("Nevo, thanks for asking"), "Thanks for asking");
  turn.speaker = "NEVO";
  EXPECT_EQ(clean("Nevo, thanks for asking"), "Nevo, thanks for asking");
}

}  // namespace
}  // namespace reply
