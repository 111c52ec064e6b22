/*
 * Checks that init_globals returns every module global, and the deferred-event queue, to its start
 * value. Each one is first set to something other than its start, so a value that init_globals
 * left alone would still show.
 */
#include "skarvel/session/module_globals.h"

#include <gtest/gtest.h>

#include <string>

#include "env/base/persona_name.h"
#include "skarvel/session/chat_server.h"
#include "skarvel/session/deferred_events.h"

namespace skarvel {
namespace {

TEST(ModuleGlobals, InitGlobalsGivesEveryValueItsStart) {
  channels = {{"a", 5}};
  beat_counter = 9;
  last_poll_time = -30;
  heartbeat_s = 30;
  stop_pending = true;
  stop_message_id = 77;
  stop_requester = "sam";
  run_bot_name = "Nevo";
  shared_raror_url = "http://x";
  shared_raror_token = "t";
  // Queues one event so that a zero length below shows the queue was cleared.
  defer_event("x", "[]");

  init_globals();
  EXPECT_TRUE(channels.empty());
  EXPECT_EQ(beat_counter, 0);
  EXPECT_EQ(last_poll_time, 0.0);
  EXPECT_EQ(heartbeat_s, 60.0);
  EXPECT_FALSE(stop_pending);
  EXPECT_EQ(stop_message_id, -1);
  EXPECT_EQ(stop_requester, "");
  EXPECT_EQ(run_bot_name, "");
  EXPECT_EQ(shared_raror_url, "");
  EXPECT_EQ(shared_raror_token, "");
  EXPECT_EQ(deferred_events_length(), 0u);
}

}  // namespace
}  // namespace skarvel
