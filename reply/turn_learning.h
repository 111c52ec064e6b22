#pragma once
// The last phase of a reply turn, once its reply is final: the verdict on the
// turn, the privacy guard over the reply, and what the stores learn from it
// (skills, the thought map, the texel cube, the pending row of the person
// answered, the turn left for fact extraction). Nothing here can fail the
// turn.

#include "reply/llm_reply.h"
#include "reply/turn_state.h"

namespace reply {

// The chat thought map's reward of a turn that worked, and of one that did not.
inline constexpr int64_t kTurnReward = 500;

void learn_from_turn(TurnState& turn, ReplyOutcome& outcome);

}  // namespace reply
