#pragma once
// Does a chat message ask the bot to write, change or measure a program in
// Zorlan, the maker's language (source files .vesk and .zr)?

#include <string_view>

namespace reply {

// A fixed cascade of substring tests (A-Z folded unless noted) over the message,
// the text it replies to, and the last 1800 bytes of the recent chat lines:
// exclusion words rule it out; naming another language rules it out unless the
// message also asks for code and names Zorlan; then a request verb with a mark
// of the language, or code of the language near the message ("```zr" or
// "```vesk" fences, program.zr, primes.zr) with a program request or a
// follow-up word, or a change or measurement of the code, makes it a code
// request. Allocates nothing.
bool code_request_cue(std::string_view text, std::string_view context, std::string_view history);

}  // namespace reply
