#pragma once
// What counts as a chat command: the command tokens that a game's text offers
// ("!work", "--help", "<Buy Sword>") and the test for a message that is one.

#include <cstddef>
#include <string>
#include <string_view>

namespace env {

// Longest token list that command_tokens builds, exclusive.
inline constexpr std::size_t kCommandTokensMaxBytes = 1977;

// A byte that can start a command: any byte above 0x20 that is no ASCII letter,
// digit or underscore and none of < ( [ * # @ : , | ' " `. Bytes 0x7F and up
// are sigils.
bool is_sigil_byte(unsigned char byte);

// Appends every command token of the text, each followed by one space, that the
// list does not hold yet (compared with A-Z folded against its space-separated
// words, so the first spelling seen is kept). Two forms: a label "<...>" with
// 1 to 39 bytes and no LF between the brackets, after a byte up to 0x20 or the
// start; and one or two sigils then a run of at least two word bytes starting
// with a letter, after a word boundary, where the run must end the text or be
// followed by a byte up to 0x20 or one of ( ) * / [ ] | . , ' " ` (a / or .
// followed by a word byte means a path or a host name: no token). A token that
// would bring the list to kCommandTokensMaxBytes or more is left out.
void command_tokens(std::string_view text, std::string& out);

// True when the text, trimmed of blanks and the bytes 0x09 to 0x0D, has at
// least two bytes, starts with one of ! $ / ? ~ . and then an ASCII letter.
bool looks_like_command(std::string_view text);

}  // namespace env
