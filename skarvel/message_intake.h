#pragma once
// The message intake: the first stop of every chat message the agent receives.
// It logs the message once (the in-memory history and chan_hist.jsonl), keeps
// the agent's own posts and the users list, drops messages from listed
// accounts, unnamed replies to the agent and answered messages, decides whether
// the message is meant for the agent, may put a paced emoji reaction on it, and
// hands an addressed message on to turn preparation. Everything it reads or
// changes lives in the session and the settings.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "skarvel/reactions.h"
#include "skarvel/session_state.h"
#include "skarvel/settings.h"
#include "skarvel/turn_preparation.h"

namespace skarvel {

// Chooses the reaction for a message: a level from 0 to 3, and the emoji in
// `emoji` (reply::pick_reaction's form).
using ReactionPick = std::function<int(std::string_view content, bool addressed, int64_t id, std::string& emoji)>;

// The intake of one item, up to the hand-over: `tag` is the item's first byte
// ('b' caught by the heartbeat, any other live) and `root` the rest, parsed.
// Gives what turn preparation needs when the message is addressed to the agent
// and goes on (a heartbeat-caught one is then counted in answered_count);
// nothing when it ends here. A message that does not decode changes nothing.
// Reactions are chosen by `pick` and their frames sent through `send`. While
// replies are held (turn_preparation.h) a message still passes the bookkeeping
// but gets neither a reaction nor a hand-over.
std::optional<AddressedMessage> take_in_message(RarorSession& session, const AgentSettings& settings, char tag,
                                                const platform::JsonValue& root, const ReactionPick& pick,
                                                const FrameSender& send);

// The intake as the event loop runs it: take_in_message with pick_reaction
// and the session's link (a frame that went out is followed by one poll),
// then prepare_turn for an addressed message, which runs on into the reply.
void message_intake(RarorSession& session, const AgentSettings& settings, char tag, const platform::JsonValue& root);

}  // namespace skarvel
