#pragma once
// Which emoji fits an incoming chat message, and how strongly the message calls
// for one. A pure text test over fixed keyword lists; whether the reaction is
// actually sent is the chat session's pacing.

#include <cstdint>
#include <string>
#include <string_view>

namespace reply {

// Gives the score: 0 no reaction, 1 weak, 2 a keyword matched, 3 an explicit
// request (only when `addressed`). `emoji` is emptied first and holds the chosen
// emoji when the score is above 0. The lowest bit of `number` (the message id)
// picks between the two emoji of a group: the first when it is odd. Keywords are
// substrings with A-Z folded, tried on the message trimmed of blanks and the
// bytes 0x09 to 0x0D; a message under 3 bytes, a bot command and any word of
// sorrow give 0.
int pick_reaction(std::string_view text, bool addressed, int64_t number, std::string& emoji);

}  // namespace reply
