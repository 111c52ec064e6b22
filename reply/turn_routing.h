#pragma once
// The second phase of a reply turn: the message's route from the thought map,
// and the tool results fetched before the model sees anything (channel
// history, a linked picture or page, the time, the product and platform docs,
// the bot's own setup, a web search, exact numbers and counting), each under a
// fixed header and byte budget; then the message lines that close the user
// text.

#include "reply/turn_state.h"

namespace reply {

// Sets intent_goal, route_tool, route_trace, public_chat_base, context_lines,
// history_text, image_looked and lead_text; starts tool_log, call_summary,
// first_tool_tag and called_keys with the fetched results; appends the traces,
// the blocks and then the message lines to user_text; logs the prompt sizes.
// Tools run through turn.run_tool and the picture look through
// turn.look_at_image: a link from the chat is fetched by those tools only.
void route_turn(TurnState& turn);

}  // namespace reply
