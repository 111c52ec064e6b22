/*
 * Writes text as a JSON string body in one pass. Each ASCII byte is escaped, copied or dropped on
 * its own, and each byte from 0x80 up opens a UTF-8 sequence that is copied whole or replaced.
 */
#include "env/base/json_escape.h"

#include "platform/utf8.h"

namespace base {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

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
    // Length 0 marks an ill-formed sequence; bad then tells how many bytes it spans, and each such
    // span becomes one U+FFFD.
    std::size_t length = platform::utf8_char_length(text, i, &bad);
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
