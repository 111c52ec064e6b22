#pragma once
// The second phase of a reply turn: the message's route from the thought map,
// the routing and spine traces for the model, the turn's context lines, and
// the message lines that close the user text.

#include "reply/turn_state.h"

namespace reply {

// Sets intent_goal, route_tool, route_trace, context_lines and lead_text,
// appends the traces and then the message lines to user_text, and logs the
// prompt sizes.
void route_turn(TurnState& turn);

}  // namespace reply
