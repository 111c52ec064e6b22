#pragma once
// Whole-word search: is a word mentioned in a message, did a game print a
// command? A person's text is read by Unicode (text_reading.h); a game's
// printed text byte for byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace env {

// True when the needle occurs in the text as a whole word. Occurrences are tried
// left to right and the first that counts decides. With `fold` set (a person's
// text), matching is by full case folding and the occurrence counts when no
// word goes on across either of its ends (base::find_folded_word): any
// character that is no letter, digit, mark or "_" ends a word, in every
// script. With it clear (a game's printed text), matching is exact, the byte
// before must be the start of the text, a byte up to 0x20, or one of
// ( ) * / [ ] | ' " `, and the byte after the end of the text, a byte up to
// 0x20, one of those or one of . , ; ! : ?. An empty needle gives false.
bool has_whole_word(std::string_view needle, std::string_view text, bool fold);

// Every piece of the text of at most `longest` bytes that stands there as a
// whole word with `fold` set, case folded (a piece may come more than once):
// a needle whose occurrence in the text is at most `longest` bytes gives
// has_whole_word(needle, text, true) exactly when its folded form is among
// them. For testing many needles against one text.
std::vector<std::string> folded_whole_words(std::string_view text, std::size_t longest);

}  // namespace env
