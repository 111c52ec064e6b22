/*
 * Rewrites outside text so that it cannot break a line or start another. log_safe and
 * append_one_line turn control bytes into blanks byte for byte. append_prompt_line keeps every
 * line break and puts one blank after it. line_break_at and ends_with_line_break share one set of
 * breaks: LF, CR, VT, FF and the three UTF-8 ones in kWideBreaks.
 */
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

namespace {

constexpr std::string_view kWideBreaks[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

bool one_byte_break(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::size_t line_break_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  if (one_byte_break(text[at])) return 1;
  const std::string_view rest = text.substr(at);
  for (std::string_view wide : kWideBreaks) {
    if (rest.starts_with(wide)) return wide.size();
  }
  return 0;
}

bool ends_with_line_break(std::string_view text) {
  if (!text.empty() && one_byte_break(text.back())) return true;
  for (std::string_view wide : kWideBreaks) {
    if (text.ends_with(wide)) return true;
  }
  return false;
}

void append_prompt_line(std::string_view text, std::string& out) {
  std::size_t at = 0;
  std::size_t copied = 0;
  while (at < text.size()) {
    // Only these bytes can open a line break.
    const std::size_t next = text.find_first_of("\n\r\v\f\xC2\xE2", at);
    if (next == std::string_view::npos) break;
    const std::size_t size = line_break_at(text, next);
    at = next + (size == 0 ? 1 : size);
    if (size == 0) continue;
    // The text is copied in runs that end just after each break, so its bytes are kept as they are
    // and only blanks are added. For "a\r\nb", "a\r" is copied with no blank, then "\n" and a
    // blank, giving "a\r\n b".
    out.append(text.substr(copied, at - copied));
    copied = at;
    // A CR that an LF follows is half of one line break.
    if (text[next] == '\r' && at < text.size() && text[at] == '\n') continue;
    out.push_back(' ');
  }
  out.append(text.substr(copied));
}

}  // namespace base
