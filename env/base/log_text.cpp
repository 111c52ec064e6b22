#include "env/base/log_text.h"

namespace base {

std::string log_safe(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return safe;
}

void append_one_line(std::string_view text, std::string& out) {
  for (char c : text) out.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

void append_prompt_line(std::string_view text, std::string& out) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    out.push_back(c);
    const bool line_break = c == '\n' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
    if (line_break) out.push_back(' ');
  }
}

}  // namespace base
