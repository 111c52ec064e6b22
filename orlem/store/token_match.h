#pragma once
// Does tool output name a stored fact as a whole token? Used to prove quarantined
// facts against trusted or observed output.

#include <string_view>

namespace orlem {

// True when the needle occurs in the text with ASCII letters compared without
// case, and neither end of the match runs on into more token bytes: where the
// needle's first (last) byte is a token byte, the byte before (after) the match
// must not be one. Token bytes are ASCII letters, digits and "_?!/-"; the ends of
// the text count as non-token. An empty needle, or one longer than the text,
// gives false.
bool contains_token_ci(std::string_view needle, std::string_view text);

}  // namespace orlem
