#include "skarvel/event_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "skarvel/session/deferred_events.h"
#include "skarvel/session/module_globals.h"
#include "skarvel/turn_preparation.h"

namespace skarvel {
namespace {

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
  dispatch(record("new-message", R"([{"channelCode":"g","message":{"id":3}}])") +
           record("session-info", R"([{"id":7,"username":"nevo"}])") +
           record("channels-list", R"([[{"code":"g"}]])") + record("new-message", "[]") +
           record("message-history", R"([{"channelCode":"g","messages":[{"id":9}]}])"));
  EXPECT_EQ(session.self_id, 7);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].last_seen_id, 9);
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
  EXPECT_EQ(session.intake_queue, (std::vector<std::string>{"lnull", R"(l{"id":3})"}));
  EXPECT_EQ(printed, "");
}

TEST_F(EventDispatch, IntakeWalkCountsParsedItemsAndEmptiesTheQueue) {
  session.intake_queue = {"l{\"id\":1}", "b{\"x\":2}", "lnot json", "", "lnull"};
  EXPECT_EQ(run_intake_queue(session, settings), 3u);
  EXPECT_TRUE(session.intake_queue.empty());
}

TEST_F(EventDispatch, IntakeWalkTakesEveryItemInAndEndsAHoldOfReplies) {
  platform::TempDir dir{"event-loop-test"};
  session.chan_hist_path = dir.path + "/chan_hist.jsonl";
  session.intake_queue = {R"(l{"channelCode":"g","message":{"id":1,"user_id":2,"content":"one"}})",
                          R"(b{"channelCode":"g","message":{"id":2,"user_id":2,"content":"two"}})"};
  hold_replies();  // as a stop notice in an earlier turn of the walk leaves it
  EXPECT_EQ(run_intake_queue(session, settings), 2u);
  EXPECT_EQ(session.history.records, (std::vector<std::string>{"user: one", "user: two"}));
  EXPECT_EQ(platform::read_file(session.chan_hist_path).value_or(""),
            "{\"i\":1,\"c\":\"g\",\"l\":\"user: one\"}\n{\"i\":2,\"c\":\"g\",\"l\":\"user: two\"}\n");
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
  EXPECT_EQ(session.self_id, 5) << "applied in the order they were put aside";
  EXPECT_EQ(session.intake_queue, std::vector<std::string>{R"(l{"n":4})"});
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
  static double* slept_total = nullptr;
  slept_total = &slept;
  const platform::ClockSeam seam = {nullptr, nullptr, [](double s) { *slept_total += s; }};
  platform::set_clock_seam(&seam);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(event_cycle(session, settings));
  const std::string out = ::testing::internal::GetCapturedStdout();
  platform::set_clock_seam(nullptr);
  EXPECT_EQ(out, "Nevo Raror disconnected (not connected) \xE2\x80\x94 reconnecting in 3s...\n");
  EXPECT_EQ(slept, 3.0);
  EXPECT_EQ(session.self_id, -1) << "no event handled";
  EXPECT_EQ(session.intake_queue.size(), 1u);
  EXPECT_GT(deferred_events_length(), 0u) << "deferred events wait for a cycle with a link";
}

}  // namespace
}  // namespace skarvel
