#pragma once
// The recent channel chat as real conversation turns of a raw completion
// prompt: the bot's own lines become model turns, everyone else's user turns.

#include <string_view>

#include "model/prefix_slot.h"

namespace reply {

// Rebuilds the prepared slot's prompt: prefix_text, the trimmed lead_text (the
// turn's context blocks, opening the first user turn), the transcript lines,
// then the trimmed final_text (the message answered) as the last user turn and
// generation_tail. A line labelled bot_name (A-Z folded, with text after the
// colon) is a model line, written without its label and cleaned of reasoning
// tags; any other labelled line is a user line, written whole with the bot's
// name marked " (you)" in its text (the speaker before the first ":" stays as
// written). A line that starts with a blank, or is empty, continues the record
// above and keeps its role; any other unlabelled line is a user line. Lines of one role are joined by a line feed, a change of role writes
// the slot's piece between the two. Every text from outside enters through
// model::append_outside_text, so it cannot forge the template's turns.
void recent_chat_lines(model::PrefixSlot& slot, std::string_view lead_text, std::string_view transcript,
                       std::string_view bot_name, std::string_view final_text);

}  // namespace reply
