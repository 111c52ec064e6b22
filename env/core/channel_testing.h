#pragma once
// Shared by the tests of this folder that play a chat channel: a live link to
// the fake chat server, whose game bot runs on the test's clock, and readings
// of what went over the link.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/json.h"
#include "platform/socketio_client.h"
#include "platform/temp.h"
#include "skarvel/session/channel_adapter.h"
#include "skarvel/session/deferred_events.h"
#include "skarvel/session/module_globals.h"
#include "testing/fake_model.h"
#include "testing/test_server.h"

namespace env::channel_testing {

inline constexpr int64_t kSelfId = 1;  // the fake server's session: "nevo"
inline constexpr int64_t kOwnerId = 9;
inline constexpr double kClockStart = 1000;

inline double real_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The test's clock, shared with the fake server's game bot: a sleep moves it
// and then tells the server the new time over the link; the server sends what
// fell due before it acknowledges, so that the link holds it when the sleep
// returns.
inline double virtual_now = kClockStart;
inline platform::SioLink* clock_link = nullptr;

inline void tell_server_the_time() {
  if (clock_link == nullptr) return;
  const int64_t now_ms = std::llround((virtual_now - kClockStart) * 1000);
  const int64_t ack = platform::sio_emit_with_ack(*clock_link, "_clock", "{\"now_ms\":" + std::to_string(now_ms) + "}");
  if (ack < 0) return;
  const double deadline = real_seconds() + vesk_testing::patience_s;
  std::string payload;
  while (real_seconds() < deadline) {
    const int status = platform::sio_poll(*clock_link);
    if (status == platform::sio_failed || status == platform::sio_closed) return;
    if (platform::sio_take_ack(*clock_link, ack, payload)) return;
  }
  ADD_FAILURE() << "the fake server never acknowledged the time";
}

inline double read_virtual() { return virtual_now; }
inline void virtual_sleep(double seconds) {
  virtual_now += seconds;
  tell_server_the_time();
}
inline const platform::ClockSeam kVirtualClock{read_virtual, nullptr, virtual_sleep};

inline std::string quoted(const std::string& text) { return vesk_testing::json_quoted(text); }

// The agent's event frames as the fake chat server read them off the wire
// ("42...").
inline std::vector<std::string> event_frames(const vesk_testing::NodeServer& raror, const std::string& event) {
  std::vector<std::string> frames;
  const std::optional<platform::JsonValue> packets =
      platform::json_parse(vesk_testing::control_call(raror, "GET", "/_control/packets"));
  if (!packets) return frames;
  for (const platform::JsonValue& packet : packets->items) {
    const std::string text = platform::json_string_member(packet, "text").value_or("");
    const std::size_t bracket = text.find('[');
    if (text.starts_with("42") && bracket != std::string::npos &&
        text.compare(bracket, event.size() + 3, "[\"" + event + "\"") == 0) {
      frames.push_back(text);
    }
  }
  return frames;
}

struct Event {
  std::string name;
  std::string payload;
};

class ChannelLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(raror.ok());
    // The link is made on the test's clock too: its silence limit is measured
    // from the last frame's time, which must be a time of the same clock.
    virtual_now = kClockStart;
    platform::set_clock_seam(&kVirtualClock);
    link = platform::sio_connect(raror.url(), R"({"token":"test-token"})", "");
    const double deadline = real_seconds() + vesk_testing::patience_s;
    while (platform::sio_poll(link) != platform::sio_open && real_seconds() < deadline) {
    }
    ASSERT_EQ(platform::sio_status(link), platform::sio_open) << platform::sio_last_error(link);
    clock_link = &link;
    reset_session_state();
    skarvel::run_bot_name = "nevo";
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    platform::set_idle_hook({});
    clock_link = nullptr;
    platform::sio_close(link);
    reset_session_state();
  }
  static void reset_session_state() {
    skarvel::take_deferred_events();
    skarvel::stop_pending = false;
    skarvel::stop_message_id = -1;
    skarvel::stop_requester.clear();
    skarvel::run_bot_name.clear();
  }

  // A fresh turn's adapter in #general.
  skarvel::ChannelAdapter fresh_adapter(const std::string& users_text = "") {
    skarvel::ChannelAdapter adapter(link);
    adapter.channel_code = "general";
    adapter.self_id = kSelfId;
    adapter.owner_id = kOwnerId;
    adapter.users_text = users_text;
    return adapter;
  }

  // The game bot "Gamebot" (id 500) answers on the test's clock.
  void game(const std::string& commands, const std::string& presses = "{}", const std::string& people = "[]") {
    ASSERT_FALSE(vesk_testing::control_call(raror, "POST", "/_control/reset").empty());
    const std::string script = R"({"game":{"user":{"id":500,"username":"Gamebot"},"clock":"ticks","commands":)" +
                               commands + R"(,"presses":)" + presses + R"(},"people":)" + people + "}";
    ASSERT_FALSE(vesk_testing::control_call(raror, "POST", "/_control/script", script).empty());
  }

  // Everything the server has put out so far is on the link.
  void sync() { tell_server_the_time(); }

  void post(const std::string& message_json, const std::string& channel = "general") {
    ASSERT_FALSE(vesk_testing::control_call(raror, "POST", "/_control/new-message",
                                            R"({"channelCode":")" + channel + R"(","message":)" + message_json + "}")
                     .empty());
  }
  void emit(const std::string& event, const std::string& arg_json) {
    ASSERT_FALSE(vesk_testing::control_call(raror, "POST", "/_control/emit",
                                            R"({"event":")" + event + R"(","args":[)" + arg_json + "]}")
                     .empty());
  }

  std::vector<std::string> frames_of(const std::string& event) const { return event_frames(raror, event); }

  // Every event that the event loop will see: the deferred ones, then those
  // still on the link.
  std::vector<Event> events_for_the_loop() {
    std::vector<Event> events;
    const std::string buffer = skarvel::take_deferred_events();
    std::size_t at = 0;
    while (at < buffer.size()) {
      const skarvel::DeferredRecord record = skarvel::next_deferred_record(buffer, at);
      events.push_back({std::string(record.name), std::string(record.payload)});
    }
    Event event;
    while (platform::sio_take_event(link, event.name, event.payload) != platform::sio_no_event) events.push_back(event);
    return events;
  }

  vesk_testing::NodeServer raror{vesk_testing::source_path("testing/fake_raror.js")};
  platform::SioLink link;
};

}  // namespace env::channel_testing
