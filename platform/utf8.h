#pragma once
// UTF-8 boundaries and well-formedness. Nothing here decodes characters.

#include <cstddef>
#include <string>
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

// The length of the well-formed UTF-8 character that starts at `at` (< the
// text's size), or 0 when none starts there; then `*bad` is the length of the
// maximal subpart there: the longest start of a well-formed sequence, at least
// one byte, which is replaced as one unit (Unicode's practice for U+FFFD
// substitution, which browsers' decoders follow).
std::size_t utf8_char_length(std::string_view text, std::size_t at, std::size_t* bad);

// Appends the character that starts at `at` (< the text's size) as it is, or
// U+FFFD for the maximal subpart of an ill-formed sequence there; gives the
// offset past what it took.
std::size_t utf8_append_character(std::string_view text, std::size_t at, std::string& out);

// The text with each ill-formed UTF-8 sequence (each maximal subpart) replaced
// by U+FFFD; well-formed text comes back byte for byte.
std::string utf8_well_formed(std::string_view text);

}  // namespace platform
