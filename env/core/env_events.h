#pragma once
// The chat events that wait on the link while an environment run plays a game
// in the channel: which messages are the game's answers to the run, what they
// say, the run's own sends coming back, and a person asking the run to stop.

#include <cstddef>
#include <string>

#include "skarvel/session/channel_adapter.h"

namespace env {

// The longest text one game message adds to a step's reply.
inline constexpr std::size_t kEnvReplyMessageBytes = 1777;

// Takes every event waiting on the adapter's link, each first put aside for
// the event loop (defer_event), until none is left or a person asks the run to
// stop: that request is taken back from the deferred events, sets the
// session's stop state and ends the call. A game's accepted answer or a change
// of one appends its text to `reply` (LF between messages) and its author to
// `authors` (one name a line, each once); `drain` (before a send, while the
// model thinks) takes only answers threaded to the run's messages and changes.
// True when text was appended or a stop request seen.
bool read_env_events(skarvel::ChannelAdapter& adapter, bool drain, std::string& reply, std::string& authors);

}  // namespace env
