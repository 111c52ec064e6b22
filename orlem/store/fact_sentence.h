#pragma once
// The sentence tests of what may enter memory as text: a lesson taken from a
// turn, and a one-sentence style note about a chat user. Both refuse what
// reads like a chat reply rather than a reusable statement.

#include <string_view>

namespace orlem {

// A lesson sentence: 15 to 237 bytes once blanks (space, 0x09 to 0x0D) are
// trimmed; no LF, no "```", no leading "{"; not the persona name followed by
// "," (any case); and no chat opener such as "Yes", "No,", "Sorry", "Here is",
// "Sure" or "I'm " at its start (exact case).
bool extracted_fact_ok(std::string_view sentence, std::string_view persona);

// A style note: 15 to 197 bytes once trimmed; neither "NONE" nor the persona
// name in any case; no LF, CR, "`", "?", "$", "{" or digit; no chat opener
// ("Sorry", "Yes", "You ", "I ", "Here" ...) at its start; and at least one
// style word ("tone", "direct", "warm", "pace", "keep" ...) in any case.
bool fact_sentence_ok(std::string_view note, std::string_view persona);

}  // namespace orlem
