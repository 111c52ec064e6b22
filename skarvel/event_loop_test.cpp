/*
 * Tests the event loop's parts: dispatching a deferred-events buffer to the session handlers and
 * the intake queue, the intake walk, the order of deferred events, a cycle on a lost link, the
 * reconnect pause and the cycle pause. EventDispatch resets the module globals before and after
 * each test, so channels, deferred events and a hold of replies never pass from one test to the
 * next, and it captures what dispatch prints. CyclePause connects a real link to the fake chat
 * server, installs the idle hook as run_event_loop does, and starts each test only once
 * session-info has come.
 */
#include "skarvel/event_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/base/chat_record_testing.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/idle.h"
#include "platform/socketio_client.h"
#include "platform/temp.h"
#include "skarvel/session/deferred_events.h"
#include "skarvel/session/module_globals.h"
#include "skarvel/turn_preparation.h"
#include "testing/raw_link_peer.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

// One record in the layout these tests hand to dispatch_events: the name, the byte 0x1F, the
// payload, then the byte 0x1E that ends the record.
std::string record(const std::string& name, const std::string& payload) {
  return name + '\x1F' + payload + '\x1E';
}

class EventDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    init_globals();
    settings.bot_name = "Nevo";
    settings.raror_url = "http://127.0.0.1:9";
  }
  void TearDown() override { init_globals(); }
  void dispatch(const std::string& events) {
    ::testing::internal::CaptureStdout();
    dispatch_events(session, settings, events);
    printed = ::testing::internal::GetCapturedStdout();
  }

  AgentSettings settings;
  RarorSession session;
  std::string printed;
};

TEST_F(EventDispatch, EventsGoToTheirHandlersAndMessagesIntoTheQueue) {
  // The handlers see the records in order: session-info sets self_id, channels-list makes the
  // channel that message-history then moves to message 9.
  dispatch(record("new-message", R"([{"channelCode":"g","message":{"id":3}}])") +
           record("session-info", R"([{"id":7,"username":"nevo"}])") +
           record("channels-list", R"([[{"code":"g"}]])") + record("new-message", "[]") +
           record("message-history", R"([{"channelCode":"g","messages":[{"id":9}]}])"));
  EXPECT_EQ(session.self_id, 7);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].last_seen_id, 9);
  // "[]" has no first argument, so its data is null and the queue gets "lnull".
  EXPECT_EQ(session.intake_queue,
            (std::vector<std::string>{R"(l{"channelCode":"g","message":{"id":3}})", "lnull"}));
  EXPECT_NE(printed.find("listening as nevo (id=7)"), std::string::npos) << printed;
}

TEST_F(EventDispatch, BadRecordsAndOtherNamesAreDropped) {
  dispatch(std::string("new-message\x1E") +                      // no payload
           record("new-message", "[{\"id\":") +                  // not JSON
           record("New-Message", R"([{"id":1}])") +              // another name by case
           record("typing", R"([{"id":1}])") +                   // not handled
           record("new-message", R"({"id":2})") +                // not an array: no data node
           record("new-message", R"([{"id":3},{"id":4}])"));     // only the first argument
  // Of the six records, only two reach the queue: the object payload has no first argument and
  // gives "lnull", and the two-argument array gives its first. The other four are dropped or
  // ignored.
  EXPECT_EQ(session.intake_queue, (std::vector<std::string>{"lnull", R"(l{"id":3})"}));
  EXPECT_EQ(printed, "");
}

TEST_F(EventDispatch, IntakeWalkCountsParsedItemsAndEmptiesTheQueue) {
  // Worked count: "l{\"id\":1}", "b{\"x\":2}" and "lnull" parse (null is valid JSON), "lnot json"
  // fails and "" is skipped, so 3.
  session.intake_queue = {"l{\"id\":1}", "b{\"x\":2}", "lnot json", "", "lnull"};
  EXPECT_EQ(run_intake_queue(session, settings), 3u);
  EXPECT_TRUE(session.intake_queue.empty());
}

TEST_F(EventDispatch, IntakeWalkTakesEveryItemInAndEndsAHoldOfReplies) {
  platform::TempDir dir{"event-loop-test"};
  // The intake writes each message to this file, so it lives in a directory the test removes.
  session.chan_hist_path = dir.path + "/chan_hist.jsonl";
  session.intake_queue = {R"(l{"channelCode":"g","message":{"id":1,"user_id":2,"content":"one"}})",
                          R"(b{"channelCode":"g","message":{"id":2,"user_id":2,"content":"two"}})"};
  hold_replies();  // as a stop notice in an earlier turn of the walk leaves it
  EXPECT_EQ(run_intake_queue(session, settings), 2u);
  // Both messages get their bookkeeping in queue order while replies are held.
  EXPECT_EQ(session.history.records, (base::ChatRecords{{"user: one"}, {"user: two"}}));
  EXPECT_EQ(platform::read_file(session.chan_hist_path).value_or(""),
            "{\"i\":1,\"c\":\"g\",\"l\":\"user: one\",\"o\":0}\n{\"i\":2,\"c\":\"g\",\"l\":\"user: two\",\"o\":0}\n");
  // The walk ends the hold whether or not any turn started one.
  EXPECT_FALSE(replies_on_hold());
}

TEST_F(EventDispatch, DeferredEventsComeBeforeTheOnesTakenLater) {
  // Put aside during a reply turn, then the cycle appends what the link held.
  defer_event("session-info", R"([{"id":1}])");
  defer_event("session-info", R"([{"id":2}])");
  defer_event("session-info", R"([{"id":3}])");
  defer_event("new-message", R"([{"n":4}])");
  defer_event("session-info", R"([{"id":5}])");
  dispatch(take_deferred_events());
  // Five records put aside, and the last session-info wins, so 5 shows they ran in the order they
  // were deferred.
  EXPECT_EQ(session.self_id, 5) << "applied in the order they were put aside";
  EXPECT_EQ(session.intake_queue, std::vector<std::string>{R"(l{"n":4})"});
  // Taking the buffer leaves it empty for the next cycle.
  EXPECT_EQ(deferred_events_length(), 0u);
}

TEST_F(EventDispatch, LostLinkReconnectsAndDoesNothingElseThatCycle) {
  // A link never connected polls as failed; the new connect to a closed port
  // fails as well and shows at the next poll.
  settings.raror_url = "http://127.0.0.1:1";
  session.auth_payload = R"({"token":"t"})";
  session.intake_queue = {"l{}"};
  defer_event("session-info", R"([{"id":9}])");
  double slept = 0;
  // The sleep seam is a captureless lambda, so it reaches the counter through this static.
  static double* slept_total = nullptr;
  slept_total = &slept;
  const platform::ClockSeam seam = {nullptr, nullptr, [](double s) { *slept_total += s; }};
  platform::set_clock_seam(&seam);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(event_cycle(session, settings));
  const std::string out = ::testing::internal::GetCapturedStdout();
  platform::set_clock_seam(nullptr);
  EXPECT_EQ(out, "Nevo Raror disconnected (not connected) \xE2\x80\x94 reconnecting in 3s...\n");
  // A link that was never open gets the full 3000 ms, seen by the seam as 3.0 s.
  EXPECT_EQ(slept, 3.0);
  // event_cycle returns straight after reconnect, before any deferring, dispatch or intake.
  EXPECT_EQ(session.self_id, -1) << "no event handled";
  EXPECT_EQ(session.intake_queue.size(), 1u);
  EXPECT_GT(deferred_events_length(), 0u) << "deferred events wait for a cycle with a link";
}

TEST(ReconnectPause, ATryThatNeverCameUpCountsTowardsThePause) {
  vesk_testing::RawLinkPeer silent;
  ASSERT_TRUE(silent.ok());
  silent.silent = true;
  // The silent peer accepts the connection and never answers, so this link has a start time but
  // was never open.
  const platform::SioLink trying = platform::sio_connect(silent.url(), R"({"token":"t"})", "", 60);
  const double began = platform::sio_connect_started(trying);
  const platform::SioLink never;
  struct Row {
    const char* label;
    const platform::SioLink* link;
    double now;
    int64_t pause_ms;
  };
  const Row rows[] = {
      {"never connected", &never, began + 10, 3000},
      {"refused at once", &trying, began + 0.25, 2750},
      {"silent for a second", &trying, began + 1, 2000},
      {"timed out after 3 s", &trying, began + 3, 0},
      {"held longer by a reply turn", &trying, began + 40, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(reconnect_pause_for(*row.link, row.now), row.pause_ms);
  }
}

class CyclePause : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    link = platform::sio_connect(server.url(), R"({"token":"test-token"})", "");
    // As the event loop has it: every wait reads the link.
    platform::set_idle_hook([this] { (void)platform::sio_poll(link); }, [this] { return platform::sio_watch(link); });
    const double open_by = platform::mono_seconds() + vesk_testing::patience_s;
    while (platform::sio_status(link) == platform::sio_connecting && platform::mono_seconds() < open_by)
      platform::sleep_millis(5);
    ASSERT_EQ(platform::sio_status(link), platform::sio_open) << platform::sio_last_error(link);
    std::string name;
    std::string payload;
    const double info_by = platform::mono_seconds() + vesk_testing::patience_s;
    // Takes the link's events until session-info, which marks a link the server has fully set up.
    while (name != "session-info" && platform::mono_seconds() < info_by) {
      if (platform::sio_take_event(link, name, payload) == platform::sio_no_event) platform::sleep_millis(5);
    }
    ASSERT_EQ(name, "session-info");
  }
  void TearDown() override { platform::set_idle_hook({}); }

  vesk_testing::NodeServer server{vesk_testing::source_path("testing/fake_raror.js")};
  platform::SioLink link;
};

TEST_F(CyclePause, AnIdleLinkKeepsTheWholePause) {
  // Twenty pauses of an idle agent take a second at least, however fast the
  // machine: it wakes at most twenty times a second.
  const double start = platform::mono_seconds();
  int cut_short = 0;
  // cycle_pause is false when the whole 50 ms ran without an event.
  for (int i = 0; i < 20; ++i) cut_short += cycle_pause(link) ? 1 : 0;
  EXPECT_EQ(cut_short, 0);
  // 20 × 50 ms = 1.0 s is the least time twenty uncut pauses can take.
  EXPECT_GE(platform::mono_seconds() - start, 20 * cycle_pause_ms / 1000.0);
}

TEST_F(CyclePause, AFrameEndsThePause) {
  // The fake server sends a new-message frame to the link.
  ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/new-message",
                                       R"({"channelCode":"general","message":{"id":5,"content":"hi"}})"),
            "");
  bool ended_by_the_event = false;
  const double give_up = platform::mono_seconds() + vesk_testing::patience_s;
  while (!ended_by_the_event && platform::mono_seconds() < give_up) ended_by_the_event = cycle_pause(link);
  EXPECT_TRUE(ended_by_the_event);
  EXPECT_TRUE(platform::sio_has_event(link)) << "the pause took nothing from the link";
  EXPECT_TRUE(cycle_pause(link)) << "an event already waiting ends the next pause at once";
}

}  // namespace
}  // namespace skarvel
