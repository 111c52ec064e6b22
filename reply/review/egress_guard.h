#pragma once
// The rule critic that every drafted chat reply passes before it leaves the
// agent: nineteen fixed tests, the first that holds names the fault.

#include <string>
#include <string_view>

namespace reply {

// Tests the draft against the message being answered (with its reply context
// after a line feed), the turn's tool log ("- name(arg) -> result" lines, empty
// when no tool ran) and the chat history of the turn. Reads
// base::current_persona_name() and NEVO_MODEL_NAME afresh on every call.
// Empties `fault`; on a rejection writes the fault's sentence into it and returns
// true. No model, no file, no state.
bool egress_guard(std::string_view message, std::string_view tool_log, std::string_view draft,
                  std::string& fault, std::string_view history);

}  // namespace reply
