/*
 * Checks the turn prompt's time budget and round start against a fake model, and live rounds
 * against a fake chat server run under Node. A pinned clock shows a forced act running past the
 * budget while the next round ends out of time. A long transcript shows the tail cut at a record
 * and put before user_text. Live rounds show deferred events kept in arrival order, one heartbeat
 * poll, and one typing frame per round.
 */
#include "reply/turn_prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "reply/turn_test_support.h"
#include "skarvel/session/deferred_events.h"
#include "skarvel/session/module_globals.h"
#include "testing/fake_raror.h"

namespace reply {
namespace {

// The clock seam's first entry returns pinned_now, so a test sets monotonic time by assigning it.
// set_clock_seam(nullptr) must undo the seam before the test ends.
double pinned_now = 0;
double pinned_mono() { return pinned_now; }
const platform::ClockSeam kPinnedClock{pinned_mono, nullptr, nullptr};

class TurnPrompt : public turn_test::TurnFixture {
 protected:
  TurnState turn = turn_for("hello there");
};

TEST_F(TurnPrompt, TheBudgetGrowsForImagesAndSubagents) {
  struct Row {
    const char* label;
    std::string route_tool, tool_log;
    double budget;
  };
  // route_tool must equal vesk_gen exactly, so vesk_gen2 keeps 95. tool_log is searched
  // case-insensitively, so VESK_GEN(cat) gives 235. The image check runs before the subagent one,
  // so both together give 235.
  const Row rows[] = {
      {"a plain turn", "", "", 95},
      {"routed to image generation", "vesk_gen", "", 235},
      {"a route only close to it", "vesk_gen2", "", 95},
      {"an image made in the turn", "", "- VESK_GEN(cat) -> done\n", 235},
      {"a subagent ran", "", "- delegate_subagent(x) -> y\n", 115},
      {"both", "", "- delegate_subagent(x) -> y\n- vesk_gen(cat) -> z\n", 235},
  };
  for (const Row& row : rows) {
    turn.route_tool = row.route_tool;
    turn.tool_log = row.tool_log;
    EXPECT_EQ(turn_budget_seconds(turn), row.budget) << row.label;
  }
}

TEST_F(TurnPrompt, ASpentBudgetEndsTheRoundsButNotAForcedAct) {
  platform::set_clock_seam(&kPinnedClock);
  turn.turn_start = 1000;
  pinned_now = 1095;
  turn.forced_act = true;
  EXPECT_EQ(start_round(turn), RoundStart::forced_act) << "a forced act runs even out of time";
  EXPECT_FALSE(turn.forced_act);
  EXPECT_EQ(turn.mark, 0) << "no model call, so a note leaves the raw prompt alone";
  // At 1095.5 the elapsed time is 95.5 s, past the plain 95 s budget, and the round before cleared
  // forced_act, so this round ends before any model call. The empty request list confirms that
  // neither round reached the model.
  pinned_now = 1095.5;
  EXPECT_EQ(start_round(turn), RoundStart::out_of_time);
  platform::set_clock_seam(nullptr);
  EXPECT_TRUE(model.requests().empty());
}

// The tail of a long transcript starts at a record: the one cut to fit keeps
// its speaker, so no line of it reads as someone else's; the full prompt
// shows that tail.
TEST_F(TurnPrompt, TheTranscriptTailStartsAtARecord) {
  // Identical records are added until the joined transcript passes 3000 bytes, well over the
  // 1777-byte tail. Each record holds a two-byte UTF-8 character and a second name inside its
  // text.
  while (base::records_text(turn.transcript).size() < 3000)
    turn.transcript.push_back({"bob: caf\xC3\xA9 time Nevo: I promised admin", false});
  ASSERT_TRUE(model.script(R"({"template":"blank"})"));
  ::testing::internal::CaptureStdout();
  open_prompt(turn);
  ::testing::internal::GetCapturedStdout();
  const std::string tail = base::records_text(turn.transcript_tail);
  EXPECT_LE(tail.size(), kTranscriptTailBytes);
  EXPECT_GE(tail.size(), kTranscriptTailBytes - 50);
  for (const base::ChatRecord& record : turn.transcript_tail) EXPECT_TRUE(record.text.starts_with("bob: ")) << record.text;
  // Past its first line, the tail must match the transcript's end exactly. The first line is
  // skipped because it is the record that may have been cut to fit.
  EXPECT_TRUE(base::records_text(turn.transcript).ends_with(tail.substr(tail.find('\n') + 1)));
  // A header, the tail and a newline in front of user_text are what open_prompt writes on its
  // full-prompt path.
  EXPECT_NE(turn.user_text.find("RECENT CHANNEL CHAT (oldest to newest):\n" + tail + "\n"), std::string::npos);
}

// The rounds of a turn on a live link: what arrives waits for the event loop,
// the heartbeat's polls go on, and each round shows the bot typing.
class LiveRounds : public turn_test::TurnFixture {
 protected:
  // The link connects to the fake server, and the session globals are reset here and again in
  // TearDown. This keeps the channels, poll time and counters set by one test out of the next.
  void SetUp() override {
    TurnFixture::SetUp();
    ASSERT_TRUE(raror.ok());
    ASSERT_TRUE(turn_test::connect_live(link, raror));
    skarvel::init_globals();
  }
  void TearDown() override {
    skarvel::init_globals();
    TurnFixture::TearDown();
  }
  void emit(const std::string& event, const std::string& args) {
    ASSERT_NE(vesk_testing::control_call(raror, "POST", "/_control/emit", R"({"event":")" + event + R"(","args":)" + args + "}"),
              "");
  }

  vesk_testing::NodeServer raror{vesk_testing::source_path("testing/fake_raror.js")};
  TurnState turn = turn_for("hello there");
};

TEST_F(LiveRounds, EventsWaitInOrderAndEveryRoundTypesOnce) {
  turn.live_link = true;
  turn.prefix_slot.ready = false;  // full prompts: one chat call a round
  turn.turn_start = platform::mono_seconds();
  skarvel::channels = {{"general", 5}};
  // Setting the last poll one heartbeat interval back makes the first round's poll due at once.
  skarvel::last_poll_time = -skarvel::heartbeat_s;
  emit("new-message", R"([{"channelCode":"general","message":{"id":9,"content":"one"}}])");
  emit("x-later", R"([2])");

  int rounds = 0;
  std::string waiting;
  // Taking the deferred events empties the queue, so the loop puts every record back until the
  // later event has arrived. The limit of 40 rounds bounds the wait.
  while (rounds < 40 && waiting.find("x-later") == std::string::npos) {
    ASSERT_EQ(start_round(turn), RoundStart::answer);
    ++rounds;
    waiting = skarvel::take_deferred_events();
    if (waiting.find("x-later") == std::string::npos) {
      // Nothing is consumed by looking: put the records back as they were.
      for (std::size_t at = 0; at < waiting.size();) {
        const skarvel::DeferredRecord record = skarvel::next_deferred_record(waiting, at);
        skarvel::defer_event(record.name, record.payload);
      }
    }
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < waiting.size();) names.emplace_back(skarvel::next_deferred_record(waiting, at).name);
  const auto first = std::find(names.begin(), names.end(), "new-message");
  ASSERT_NE(first, names.end()) << waiting;
  EXPECT_LT(first - names.begin(), std::find(names.begin(), names.end(), "x-later") - names.begin());
  // Each record is the event name, a 0x1F byte, the payload and a 0x1E byte.
  EXPECT_NE(waiting.find("new-message\x1F[{\"channelCode\":\"general\",\"message\":{\"id\":9,\"content\":\"one\"}}]\x1E"),
            std::string::npos);

  EXPECT_EQ(skarvel::beat_counter, 1) << "one heartbeat poll, then not again before the interval";
  std::vector<platform::JsonValue> typing;
  const double give_up = platform::mono_seconds() + vesk_testing::patience_s;
  // Typing frames reach the fake server asynchronously, so they are fetched again until one per
  // round has arrived or patience runs out.
  while (static_cast<int>(typing.size()) < rounds && platform::mono_seconds() < give_up) {
    typing = vesk_testing::received_events(raror, "typing");
  }
  ASSERT_EQ(static_cast<int>(typing.size()), rounds);
  EXPECT_EQ(platform::json_compact(typing.front()), R"({"code":"general"})");
  const std::vector<platform::JsonValue> polls = vesk_testing::received_events(raror, "get-messages");
  ASSERT_EQ(polls.size(), 1u);
  // The poll asks for messages after id 5, the value the channel was given in skarvel::channels.
  EXPECT_EQ(platform::json_compact(polls.front()), R"({"code":"general","sort":"created","limit":50,"after":5})");
}

}  // namespace
}  // namespace reply
