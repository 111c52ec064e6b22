#pragma once
// Whole-word search over byte strings: is a word mentioned in a message, did a
// game print a command? Bytes 0x80 and above are never letters or folded.

#include <string_view>

namespace env {

// True when the needle occurs in the text as a whole word. Occurrences are tried
// left to right and the first that counts decides. The byte before a match must
// be the start of the text, a byte up to 0x20, or one of ( ) * / [ ] | ' " `;
// with `fold` set, matching folds A-Z onto a-z and any byte that is no ASCII
// letter, digit or underscore also counts before the match. The byte after must
// be the end of the text, a byte up to 0x20, or one of ( ) * / [ ] | ' " ` and
// . , ; ! : ? (in both modes). An empty needle gives false.
bool has_whole_word(std::string_view needle, std::string_view text, bool fold);

}  // namespace env
