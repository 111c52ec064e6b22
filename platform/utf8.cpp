#include "platform/utf8.h"

namespace platform {

std::size_t utf8_cut_length(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text.size();
  std::size_t k = max_bytes;
  while (k > 0 && is_continuation_byte(static_cast<unsigned char>(text[k]))) --k;
  return k;
}

std::string_view utf8_head(std::string_view text, std::size_t max_bytes) {
  return text.substr(0, utf8_cut_length(text, max_bytes));
}

std::string_view utf8_tail(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text;
  std::size_t start = text.size() - max_bytes;
  while (start < text.size() && is_continuation_byte(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

}  // namespace platform
