#pragma once
// The act tool of the tool loop: one call plays a whole game run against the
// environment of the turn's adapter, and what the run did goes back to the
// model, or becomes the reply.

#include <string_view>

#include "reply/llm_reply.h"
#include "reply/turn_state.h"

namespace reply {

// A call of act with its argument, also one the review forced. next_round
// after a refusal or a run without a report; reply_decided, with the reply in
// outcome, after a run the user stopped or one whose report is the reply.
RoundEnd act_call(TurnState& turn, std::string_view argument, ReplyOutcome& outcome);

}  // namespace reply
