#pragma once
// The value that follows a key at the start of a line of a text.

#include <string>
#include <string_view>

namespace env {

// The first LF-separated line that is longer than the key and begins with its
// exact bytes: appends the rest of that line to out and gives true. No such
// line: false, out unchanged. An empty key takes the first non-empty line whole.
bool env_row_field(std::string_view text, std::string_view key, std::string& out);

}  // namespace env
