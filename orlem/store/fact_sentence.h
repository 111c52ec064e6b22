#pragma once
// The check that a one-sentence style note about a chat user is fit to be
// stored and shown: short, plain, about tone rather than content, and never
// the start of a chat answer.

#include <string_view>

namespace orlem {

// True when the note, trimmed, is 15 to 197 bytes; holds no "NONE" (A-Z
// folded) and, when persona_name is not empty, not the persona's name (folded);
// holds no LF, CR, "`", "?", "$", "{" or digit; does not begin with a stock
// chat opener; and names at least one style word ("tone", "direct", ...).
bool fact_sentence_ok(std::string_view note, std::string_view persona_name);

}  // namespace orlem
