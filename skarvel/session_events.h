#pragma once
// The three session events of the Raror link. On every (re)connect the server
// sends session-info, the agent asks for its channels, and the server answers
// with channels-list; each heartbeat poll is answered by one message-history
// per channel. The handlers keep no state of their own: everything lives in
// the session and the module-wide channel list.
//
// Each handler gets the event's data node (element 0 of its argument array),
// or nullptr when the event has none; a member counts only when it has the
// expected JSON kind, and the first of two equal keys counts.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "skarvel/session_state.h"
#include "skarvel/settings.h"

namespace skarvel {

// Takes the agent's identity ("id" integer, "username" string; "bot" or
// "is_bot" true) and sends 42["get-channels"], whether or not it goes out.
// A username other than the one known reads the history's speakers again
// under it (show_speakers_as_now), as the intake reads them from then on.
void on_session_info(RarorSession& session, const AgentSettings& settings, const platform::JsonValue* data);

// Prints the "listening as" banner, sends the resend_queue again (a payload
// that fails again is queued again), rebuilds the channel list from the
// non-forum entries with their last seen ids from seen_text, and makes the
// next heartbeat poll go out at once.
void on_channels_list(RarorSession& session, const AgentSettings& settings, const platform::JsonValue* data);

// For a channel in the list: the agent's own replies mark what they answered;
// the channel's last seen id follows the running maximum of the batch; each
// message newer than it is queued for intake ("b") unless the channel was
// never seen before, in which case the batch only primes it.
void on_message_history(RarorSession& session, const platform::JsonValue* data);

// Each channel's last seen id in a heartbeat.seen text, from one pass over it:
// for a code, the last line made of the code, one blank and a whole strict
// decimal integer. A text of many lines is read once for all its channels.
using SeenIds = std::map<std::string, int64_t, std::less<>>;
SeenIds seen_ids_in(std::string_view seen_text);

// The code's id in the parsed text; -1 when it has none.
int64_t last_seen_id(const SeenIds& seen, std::string_view code);

// The same for one code looked up once.
int64_t last_seen_id_in(std::string_view seen_text, std::string_view code);

}  // namespace skarvel
