#pragma once
// The heartbeat's history request: once per heartbeat interval, every channel
// is asked for the messages after the last one the agent has seen. The server
// answers each request with a message-history event. Called by the event loop
// in every cycle, and by the reply turn and the environment run while they
// wait, so polls go on during a long turn.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/socketio_client.h"

namespace skarvel {

// {"code":C,"sort":"created","limit":L} with L 1 for a channel that has seen no
// message (last_seen_id negative) and 50 otherwise, and ,"after":A before the
// closing brace only when last_seen_id is above 0.
std::string get_messages_payload(std::string_view code, int64_t last_seen_id);

// With channels known and at least heartbeat_s since last_poll_time on the
// monotonic clock: sets last_poll_time to now, adds 1 to beat_counter, emits
// one get-messages per channel in list order and gives true. Otherwise gives
// false and changes nothing. A poll while the link is down sends nothing but
// still counts as a beat.
bool get_messages_after(platform::SioLink& link);

}  // namespace skarvel
