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
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t stop = text.find_first_of("\r\n", at);
    if (stop == std::string_view::npos) {
      out.append(text.substr(at));
      return;
    }
    out.append(text.substr(at, stop - at + 1));
    at = stop + 1;
    // A CR that an LF follows is half of one line break.
    if (text[stop] == '\n' || at == text.size() || text[at] != '\n') out.push_back(' ');
  }
}

}  // namespace base
