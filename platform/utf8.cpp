/*
 * Works on UTF-8 at the byte level. The cut functions only skip continuation bytes.
 * utf8_char_length checks each lead byte and the allowed range of its second byte.
 * utf8_well_formed walks the text through utf8_append_character, swapping each ill-formed piece
 * for U+FFFD.
 */
#include "platform/utf8.h"

namespace platform {

std::size_t utf8_cut_length(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text.size();
  // For "a" é € 😀 with max 8, byte 8 continues the 4-byte character at 6, so k backs off to 6.
  // Text made only of continuation bytes ends at 0.
  std::size_t k = max_bytes;
  while (k > 0 && is_continuation_byte(static_cast<unsigned char>(text[k]))) --k;
  return k;
}

std::string_view utf8_head(std::string_view text, std::size_t max_bytes) {
  return text.substr(0, utf8_cut_length(text, max_bytes));
}

std::string_view utf8_tail(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text;
  // With max 2 on that same text, the start 8 lies inside the 4-byte character, and moving past
  // its continuation bytes reaches the end, giving "".
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && is_continuation_byte(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

std::size_t utf8_char_length(std::string_view text, std::size_t at, std::size_t* bad) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // ED A0..BF would be a surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    *bad = 1;  // a continuation byte, C0, C1 or F5..FF can start nothing
    return 0;
  }
  std::size_t k = 1;
  for (; k < length && at + k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[at + k]);
    // Only the second byte has a narrowed range. For example, E0 80 stops at k = 1, so the maximal
    // subpart is E0 alone, and the 80 is replaced on its own next.
    if (k == 1 ? (byte < low || byte > high) : !is_continuation_byte(byte)) break;
  }
  // A sequence cut short by the end of the text also falls through here, with k below length.
  if (k == length) return length;
  *bad = k;
  return 0;
}

std::size_t utf8_append_character(std::string_view text, std::size_t at, std::string& out) {
  std::size_t bad = 0;
  const std::size_t length = utf8_char_length(text, at, &bad);
  if (length == 0) {
    out += "\xEF\xBF\xBD";  // U+FFFD
    // bad is at least 1, so each call moves on and the loop in utf8_well_formed ends.
    return at + bad;
  }
  out.append(text.substr(at, length));
  return at + length;
}

std::string utf8_well_formed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) i = utf8_append_character(text, i, out);
  return out;
}

}  // namespace platform
