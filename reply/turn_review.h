#pragma once
// The review of a drafted reply, and the answer-now path of a turn whose time
// budget is spent.

#include "reply/llm_reply.h"
#include "reply/turn_state.h"

namespace reply {

// What becomes of a non-empty draft: another round, the final gate, or a
// decided reply.
RoundEnd review_draft(TurnState& turn);

// The turn's reply once the time budget is spent at a round's start.
RoundEnd answer_now(TurnState& turn, ReplyOutcome& outcome);

}  // namespace reply
