#pragma once
// The agent's one event loop, entered once after the link set-up, never left
// in normal operation. Each cycle: poll the link (a lost link: the disconnect
// line, close, 3 s, connect again with the same token and headers, and nothing
// else that cycle); move the link's events behind the deferred ones; dispatch
// them, session events at once and chat messages into the intake queue; take
// the queue through intake; the heartbeat; 50 ms, cut short by the next event.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "skarvel/session_state.h"
#include "skarvel/settings.h"

namespace skarvel {

inline constexpr int reconnect_pause_ms = 3000;
inline constexpr int cycle_pause_ms = 50;

// The pause before connecting again after `link` was lost, at monotonic time
// `now`: 3 s after the loss of a link that was open (or never connected); for
// a try that never came up, 3 s after that try began, so a server that
// accepts and stays silent is still tried every 3 s.
int64_t reconnect_pause_for(const platform::SioLink& link, double now);

// Prints bot_name + " Raror disconnected (" + the link's error text +
// ") — reconnecting in 3s...", closes the link, pauses as above and connects
// again with the first connection's URL, auth payload and header lines. The
// old link goes with every event it still held.
void reconnect(RarorSession& session, const AgentSettings& settings);

// The pause at the end of a cycle: 50 ms, ended as soon as the link holds an
// event or is lost, so a message is handled the moment it comes. True when
// it ended early.
bool cycle_pause(platform::SioLink& link);

// Walks a taken DeferredEvents buffer in order: each record's payload is
// parsed (a record that does not parse is dropped) and its first argument
// handed to on_session_info, on_channels_list or on_message_history; a
// "new-message" queues "l" + the argument as compact JSON ("l" + "null" when
// it has none). Names are compared exactly; any other name is ignored.
void dispatch_events(RarorSession& session, const AgentSettings& settings, std::string_view events);

// Takes each queued chat message through the message intake (and from there
// the reply turn), ends a hold of replies that a stop notice began, and
// empties the queue; gives the number of items that parsed and were handed on.
std::size_t run_intake_queue(RarorSession& session, const AgentSettings& settings);

// One cycle. False when it found the link lost and reconnected.
bool event_cycle(RarorSession& session, const AgentSettings& settings);

// Cycles until a stop signal arrives (platform/stop_signal.h): the loop ends
// at the next cycle boundary, and the messages still queued get their
// bookkeeping but no reply. While it runs, every wait of the agent polls the
// link through the idle hook.
void run_event_loop(RarorSession& session, const AgentSettings& settings);

}  // namespace skarvel
