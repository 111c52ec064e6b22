/*
 * Finds where a link ends by scanning forward to the first stopping byte and then giving back
 * trailing sentence marks. Bytes are compared as unsigned, so bytes of 0x80 and above never stop
 * the scan.
 */
#include "reply/review/url_end.h"

namespace reply {

namespace {

bool ends_link(unsigned char byte) {
  return byte <= 0x20 || byte == '"' || byte == '\'' || byte == ')' || byte == '`' || byte == '>';
}

bool trails_link(char byte) {
  return byte == '.' || byte == ',' || byte == ';' || byte == ':' || byte == '!' || byte == '?';
}

}  // namespace

std::size_t url_end(std::string_view text, std::size_t start) {
  if (start >= text.size()) return start;
  std::size_t end = start;
  while (end < text.size() && !ends_link(static_cast<unsigned char>(text[end]))) ++end;
  while (end > start && trails_link(text[end - 1])) --end;
  return end;
}

}  // namespace reply
