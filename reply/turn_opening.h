#pragma once
// The first phase of a reply turn: whether the turn may go on at all (a stop
// request, a confirmed harmful request), then the persona system prompt, the
// people and peers in the chat, the message lines, the spine over the message,
// the tailored personality, the critic's feedback on the last reply in a game
// session, and the skills learned on similar tasks.

#include "reply/llm_reply.h"
#include "reply/turn_state.h"

namespace reply {

inline constexpr std::string_view kHarmRefusal = "I can't help with that request.";

enum class OpeningEnd {
  go_on,    // the turn goes on to routing
  replied,  // a fixed reply stands in the outcome; nothing else of the turn runs
};

// Fills the opening's values of the turn (the argument views must be set).
OpeningEnd open_turn(TurnState& turn, ReplyOutcome& outcome);

}  // namespace reply
