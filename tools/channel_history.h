#pragma once
// The channel-history tool: earlier messages of the reply turn's channel, read
// live from the chat server over the session's link, filtered by a history
// query and appended to a text as a time-stamped report for the model.
//
// It runs inside the reply turn, in the one thread, while the event loop does
// not: every event it reads but does not await goes to defer_event unchanged
// and in arrival order, and the loop handles those after the turn, before newer
// ones. It never reconnects. Waits run on the clock seam.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "env/claims/agent_names.h"

namespace skarvel {
struct ChannelAdapter;
}

namespace tools {

// The correlation tag of the tool's message search; the answer carries it back.
inline constexpr std::string_view history_search_token = "qorvu4";

// What the tool needs of the chat link. The live tool binds the adapter's
// Socket.IO link; a test may bind a scripted one.
struct HistoryLink {
  // One event with one JSON argument; false when it could not go out.
  std::function<bool(std::string_view event, std::string_view payload)> emit;
  // Reads what arrived; gives a platform::sio_* status.
  std::function<int()> poll;
  // The oldest pending event: its name and its argument array as JSON text.
  std::function<bool(std::string& name, std::string& payload)> take_event;
  // Waits up to `millis` for an event to come or the link to end; without
  // one, the wait is a plain sleep of that length.
  std::function<void(int64_t millis)> wait = nullptr;
};

// Who the agent is, for the authors' names in the report: no one else's may
// read there as the agent's own. Each name is shown as skarvel::speaker_name
// gives it for the message's "user_id" and "bot"; without an id a name holding
// no colon may be the agent's own, and stays as the server gave it.
struct HistoryAuthors {
  int64_t self_id = -1;
  env::AgentNames agent;   // the persona and the account's name
  std::string_view peers;  // the peer personas, comma-separated as in NEVO_PEERS
};

// Reads the query (parse_history_query), pages back through the channel with
// "get-messages", searches it once with "search-messages" when that can add
// lines, and appends the report to `out`. False, with nothing sent and nothing
// appended, when the adapter has no channel code; true otherwise, also when
// nothing matched or the link failed. The authors are the adapter's self_id,
// base::current_persona_name() with the adapter's self_username, and
// NEVO_PEERS.
bool channel_history(skarvel::ChannelAdapter& adapter, std::string_view query_text, bool from_message,
                     std::string& out);

// The same over any link, for the channel `channel_code`.
bool channel_history_over(HistoryLink& link, std::string_view channel_code, std::string_view query_text,
                          bool from_message, std::string& out, const HistoryAuthors& authors = {});

}  // namespace tools
