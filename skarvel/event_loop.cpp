#include "skarvel/event_loop.h"

#include <cmath>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/json.h"
#include "platform/output.h"
#include "platform/socketio_client.h"
#include "platform/stop_signal.h"
#include "skarvel/session/deferred_events.h"
#include "skarvel/heartbeat.h"
#include "skarvel/link_setup.h"
#include "skarvel/message_intake.h"
#include "skarvel/session_events.h"
#include "skarvel/turn_preparation.h"

namespace skarvel {

namespace {

using platform::JsonKind;
using platform::JsonValue;

// Every event the link holds goes behind the events other code put aside, so
// those are handled first.
void defer_link_events(platform::SioLink& link) {
  std::string name;
  std::string payload;
  while (platform::sio_take_event(link, name, payload) != platform::sio_no_event) defer_event(name, payload);
}

// The link drops an event it cannot read; the loop says so, once for each,
// with its name and message id where the frame shows them, so that a message
// lost that way does not vanish without a trace.
void report_refused_events(platform::SioLink& link, const AgentSettings& settings) {
  std::vector<std::string> notes;
  const int64_t refused = platform::sio_take_refused_events(link, notes);
  for (int64_t i = 0; i < refused; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    const std::string note = at < notes.size() && !notes[at].empty() ? " (" + notes[at] + ")" : "";
    platform::log_line(settings.bot_name + " dropped a Raror event whose JSON it cannot read" + note);
  }
}

void dispatch_one(RarorSession& session, const AgentSettings& settings, std::string_view name,
                  const JsonValue* data) {
  if (name == "session-info") {
    on_session_info(session, settings, data);
  } else if (name == "channels-list") {
    on_channels_list(session, settings, data);
  } else if (name == "message-history") {
    on_message_history(session, data);
  } else if (name == "new-message") {
    session.intake_queue.push_back(std::string(1, intake_live) +
                                   (data != nullptr ? platform::json_compact(*data) : std::string("null")));
  }
}

}  // namespace

int64_t reconnect_pause_for(const platform::SioLink& link, double now) {
  const double started = platform::sio_connect_started(link);
  if (platform::sio_was_open(link) || started < 0) return reconnect_pause_ms;
  // The try that never came up already kept the server waiting since it
  // began: the next one comes 3 s after it, not 3 s after its time ran out.
  const double waited_ms = (now - started) * 1000.0;
  if (!(waited_ms > 0)) return reconnect_pause_ms;
  if (waited_ms >= reconnect_pause_ms) return 0;
  return reconnect_pause_ms - std::llround(waited_ms);
}

void reconnect(RarorSession& session, const AgentSettings& settings) {
  platform::log_line(settings.bot_name + " Raror disconnected (" + platform::sio_last_error(session.link) +
                     ") \xE2\x80\x94 reconnecting in 3s...");
  const int64_t pause_ms = reconnect_pause_for(session.link, platform::mono_seconds());
  platform::sio_close(session.link);
  // No reconnection follows a stop, so the pause need not run out.
  (void)platform::sleep_millis_until(pause_ms, [] { return platform::stop_signal_received(); });
  if (platform::stop_signal_received()) return;  // the loop ends before it would poll again
  // The same token, not renewed: there is no second login.
  session.link = connect_link(settings, session);
}

bool cycle_pause(platform::SioLink& link) { return platform::sio_wait(link, cycle_pause_ms); }

void dispatch_events(RarorSession& session, const AgentSettings& settings, std::string_view events) {
  std::size_t position = 0;
  while (position < events.size()) {
    const DeferredRecord record = next_deferred_record(events, position);
    const std::optional<JsonValue> root = platform::json_parse(record.payload);
    if (!root) continue;
    const JsonValue* data = root->kind == JsonKind::array && !root->items.empty() ? &root->items[0] : nullptr;
    dispatch_one(session, settings, record.name, data);
  }
}

std::size_t run_intake_queue(RarorSession& session, const AgentSettings& settings) {
  std::size_t handed_on = 0;
  // Only the items queued before the walk: a turn that queues more leaves
  // them for the release below.
  const std::size_t queued = session.intake_queue.size();
  for (std::size_t i = 0; i < queued; ++i) {
    // A copy: the reply turn may add to the queue, which moves its items.
    const std::string item = session.intake_queue[i];
    if (item.empty()) continue;
    const std::optional<JsonValue> message = platform::json_parse(std::string_view(item).substr(1));
    if (!message) continue;
    // A turn that ends with the stop notice holds the replies of the items
    // behind it; they still pass the intake's bookkeeping, so none is lost.
    message_intake(session, settings, item[0], *message);
    ++handed_on;
  }
  end_reply_hold();
  session.intake_queue.clear();
  return handed_on;
}

bool event_cycle(RarorSession& session, const AgentSettings& settings) {
  if (platform::sio_lost(platform::sio_poll(session.link))) {
    reconnect(session, settings);
    return false;
  }
  defer_link_events(session.link);
  report_refused_events(session.link, settings);
  const std::string events = take_deferred_events();
  dispatch_events(session, settings, events);
  (void)run_intake_queue(session, settings);
  heartbeat_tick(session, settings);
  (void)cycle_pause(session.link);
  return true;
}

void run_event_loop(RarorSession& session, const AgentSettings& settings) {
  // Every wait of the agent (sleeps, HTTP, child processes) keeps the link
  // read and its pings answered; no event is taken there.
  platform::set_idle_hook([&session] { (void)platform::sio_poll(session.link); },
                          [&session] { return platform::sio_watch(session.link); });
  while (!platform::stop_signal_received()) event_cycle(session, settings);
  platform::set_idle_hook({});
}

}  // namespace skarvel
