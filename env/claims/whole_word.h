#pragma once
// Whole-word search over byte strings: is a word mentioned in a message, did a
// game print a command? Bytes 0x80 and above are never letters or folded.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace env {

// True when the needle occurs in the text as a whole word. Occurrences are tried
// left to right and the first that counts decides. The byte before a match must
// be the start of the text, a byte up to 0x20, or one of ( ) * / [ ] | ' " `;
// with `fold` set, matching folds A-Z onto a-z and any byte that is no ASCII
// letter, digit or underscore also counts before the match. The byte after must
// be the end of the text, a byte up to 0x20, or one of ( ) * / [ ] | ' " ` and
// . , ; ! : ? (in both modes). An empty needle gives false.
bool has_whole_word(std::string_view needle, std::string_view text, bool fold);

// Every piece of the text of 1 to `longest` bytes that stands there as a whole
// word with `fold` set, A-Z folded onto a-z (a piece may come more than once):
// a needle of at most `longest` bytes gives has_whole_word(needle, text, true)
// exactly when its folded form is among them. For testing many needles
// against one text.
std::vector<std::string> folded_whole_words(std::string_view text, std::size_t longest);

}  // namespace env
