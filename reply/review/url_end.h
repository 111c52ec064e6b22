#pragma once
// Where a link that starts inside a text ends.

#include <cstddef>
#include <string_view>

namespace reply {

// The offset just past the link that begins at `start`: the link runs up to the
// first byte of value 32 or less, double quote, apostrophe, ")", "`" or ">" (bytes
// of multi-byte characters, "<" and "]" belong to it), then gives back trailing
// ".", ",", ";", ":", "!" and "?", never moving before `start`. A start at or past
// the end of the text is returned as it is.
std::size_t url_end(std::string_view text, std::size_t start);

}  // namespace reply
