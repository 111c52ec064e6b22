#include "env/base/json_escape.h"

namespace base {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 character that starts at `at`, or 0 when
// there is none. Then `*bad` is the length of the maximal subpart there: the
// longest start of a well-formed sequence, at least one byte, which is
// replaced as one unit (Unicode's practice for U+FFFD substitution).
std::size_t utf8_char_length(std::string_view text, std::size_t at, std::size_t* bad) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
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
    unsigned char byte = static_cast<unsigned char>(text[at + k]);
    if (k == 1 ? (byte < low || byte > high) : (byte < 0x80 || byte > 0xBF)) break;
  }
  if (k == length) return length;
  *bad = k;
  return 0;
}

}  // namespace

void json_escape_lite(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == '"') {
        out += "\\\"";
      } else if (byte == '\\') {
        out += "\\\\";
      } else if (byte == '\n') {
        out += "\\n";
      } else if (byte == '\t') {
        out += "\\t";
      } else if (byte >= 0x20) {
        out += static_cast<char>(byte);
      }  // other control bytes, CR among them, are dropped
      ++i;
      continue;
    }
    std::size_t bad = 0;
    std::size_t length = utf8_char_length(text, i, &bad);
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      i += bad;
    }
  }
}

}  // namespace base
