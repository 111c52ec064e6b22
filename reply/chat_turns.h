#pragma once
// The recent channel chat as real conversation turns of a raw completion
// prompt: the bot's own lines become model turns, everyone else's user turns.

#include <string_view>

#include "env/base/chat_record.h"
#include "model/prefix_slot.h"

namespace reply {

// Rebuilds the prepared slot's prompt: prefix_text, the trimmed lead_text (the
// turn's context blocks, opening the first user turn), the transcript's
// records, then the trimmed final_text (the message answered) as the last user
// turn and generation_tail. Whose turn a record is comes from its flag alone:
// the agent's own records are model turns, written without the speaker before
// their first colon and cleaned of reasoning tags; every other record is a
// user turn, written whole with the bot's name marked " (you)" in what it says
// (the speaker before the first ":" stays as written). Records of one role
// are joined by a line feed, a change of role writes the slot's piece between
// the two. Every text from outside enters through model::append_outside_text,
// so it cannot forge the template's turns.
void recent_chat_lines(model::PrefixSlot& slot, std::string_view lead_text, const base::ChatRecords& transcript,
                       std::string_view bot_name, std::string_view final_text);

}  // namespace reply
