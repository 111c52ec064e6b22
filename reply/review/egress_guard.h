#pragma once
// The rule critic that every drafted chat reply passes before it leaves the
// agent: nineteen fixed tests, the first that holds names the fault.

#include <span>
#include <string>
#include <string_view>

#include "env/base/chat_record.h"

namespace reply {

// Tests the draft against the message being answered (with its reply context
// after a line feed), the turn's tool log ("- name(arg) -> result" lines, empty
// when no tool ran), the chat history of the turn as text and the turn's chat
// records, oldest first. An earlier bot reply is a record, never a line of the
// text: one of the agent's own (by its flag) or one under "Nevo" or "Kestel",
// a name no one else's record goes by but the other persona's. Reads
// base::current_persona_name() and NEVO_MODEL_NAME afresh on every call.
// Empties `fault`; on a rejection writes the fault's sentence into it and returns
// true. No model, no file, no state.
bool egress_guard(std::string_view message, std::string_view tool_log, std::string_view draft,
                  std::string& fault, std::string_view history, std::span<const base::ChatRecord> records);

}  // namespace reply
