#pragma once
// Confirms a law keyword hit before the chat agent refuses a message: the
// keyword classifier is coarse (a question about who killed someone holds
// "kill"), so categories 0 and 1 must also hold one of their request phrases.
// The chat agent only; the web chat server refuses on the category alone.

#include <string_view>

#include "tavrel_gf17/law_keywords.h"

namespace tavrel {

// False below 0; true from 2 up; for 0 and 1, whether one of that category's
// phrases occurs in the text (ASCII case-insensitive, no word boundaries).
bool match_harm_phrases(std::string_view text, LawCategory category);

}  // namespace tavrel
