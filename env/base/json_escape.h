#pragma once
// The escaper for JSON that the agent writes by hand: request bodies, frames,
// JSON lines.

#include <string>
#include <string_view>

namespace base {

// Appends the text as a JSON string body (no quotes around it): '"' and '\' get
// a backslash, LF becomes \n and TAB \t, every other byte below 0x20 (CR too) is
// dropped, and no \u escape is ever written. Valid UTF-8 passes byte for byte;
// each ill-formed UTF-8 sequence becomes U+FFFD, so the result is always valid
// UTF-8 and never spans two lines. The text must not be a view into out.
void json_escape_lite(std::string_view text, std::string& out);

}  // namespace base
