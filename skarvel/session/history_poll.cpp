/*
 * Builds the get-messages request for one channel and sends one per channel once the heartbeat
 * interval has passed.
 */
#include "skarvel/session/history_poll.h"

#include "env/base/json_escape.h"
#include "platform/clock.h"
#include "skarvel/session/module_globals.h"

namespace skarvel {

std::string get_messages_payload(std::string_view code, int64_t last_seen_id) {
  std::string payload = "{\"code\":\"";
  base::json_escape_lite(code, payload);
  payload += "\",\"sort\":\"created\",\"limit\":";
  // A channel never seen is only primed: its newest message gives the start.
  payload += last_seen_id < 0 ? "1" : "50";
  // A last_seen_id of 0 asks for fifty messages but adds no after, as it would for any id above 0.
  if (last_seen_id > 0) payload += ",\"after\":" + std::to_string(last_seen_id);
  payload += '}';
  return payload;
}

bool get_messages_after(platform::SioLink& link) {
  if (channels.empty()) return false;
  const double now = platform::mono_seconds();
  // Equality lets the poll through: with last_poll_time 1000 and an interval of 60, a now of 1060
  // polls and 1059 does not.
  if (now - last_poll_time < heartbeat_s) return false;
  last_poll_time = now;
  beat_counter += 1;
  for (const SessionChannel& channel : channels) {
    (void)platform::sio_emit(link, "get-messages", get_messages_payload(channel.code, channel.last_seen_id));
  }
  return true;
}

}  // namespace skarvel
