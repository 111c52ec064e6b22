#pragma once
// The agent's one event loop, entered once after the link set-up, never left
// in normal operation. Each cycle: poll the link (a lost link: the disconnect
// line, close, 3 s, connect again with the same token and headers, and nothing
// else that cycle); move the link's events behind the deferred ones; dispatch
// them, session events at once and chat messages into the intake queue; take
// the queue through intake; the heartbeat; 50 ms.

#include <cstddef>
#include <string_view>

#include "skarvel/session_state.h"
#include "skarvel/settings.h"

namespace skarvel {

inline constexpr int reconnect_pause_ms = 3000;
inline constexpr int cycle_pause_ms = 50;

// Prints bot_name + " Raror disconnected (" + the link's error text +
// ") — reconnecting in 3s...", closes the link, sleeps 3 s and connects again
// with the first connection's URL, auth payload and header lines. The old
// link goes with every event it still held.
void reconnect(RarorSession& session, const AgentSettings& settings);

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

// Cycles until a stop signal arrives (skarvel/stop_signal.h). While it runs,
// every wait of the agent polls the link through the idle hook.
void run_event_loop(RarorSession& session, const AgentSettings& settings);

}  // namespace skarvel
