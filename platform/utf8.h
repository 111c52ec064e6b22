#pragma once
// UTF-8 boundaries. Nothing here decodes characters.

#include <cstddef>
#include <string_view>

namespace platform {

inline bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The largest k <= max_bytes such that the cut at k does not fall inside a
// multi-byte character (the byte at k is no continuation byte).
std::size_t utf8_cut_length(std::string_view text, std::size_t max_bytes);

// The first bytes of the text, at most max_bytes, cut at a character boundary.
std::string_view utf8_head(std::string_view text, std::size_t max_bytes);

// The last bytes of the text, at most max_bytes, the start moved forward past
// continuation bytes.
std::string_view utf8_tail(std::string_view text, std::size_t max_bytes);

}  // namespace platform
