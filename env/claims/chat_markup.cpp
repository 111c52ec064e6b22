/*
 * Copies a chat text byte by byte into an appended output, skipping the colour starts, colour ends
 * and time tags that three position checks recognise. At each position the checks run in that
 * order, and only a byte that none of them claims is copied, after the optional dropping of marks.
 */
#include "env/claims/chat_markup.h"

#include <cstddef>

#include "env/base/ascii.h"

namespace env {

namespace {

constexpr std::size_t colour_start_bytes = 8;  // c, #, six hex digits
constexpr std::size_t time_tag_min_bytes = 5;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool colour_start_at(std::string_view text, std::size_t i) {
  if (i + colour_start_bytes > text.size() || text[i] != 'c' || text[i + 1] != '#') return false;
  // A c right after a word byte belongs to a word, so "abc#22c55e" is copied as it stands.
  if (i > 0 && base::is_word_byte(text[i - 1])) return false;
  for (std::size_t k = i + 2; k < i + colour_start_bytes; ++k) {
    if (!is_lower_hex(text[k])) return false;
  }
  return true;
}

bool colour_end_at(std::string_view text, std::size_t i) {
  if (i + 2 > text.size() || text[i] != '#' || text[i + 1] != 'c') return false;
  // The end marker must stand at the very end or before a non-word byte, so the "#c" of "#cat" is
  // kept.
  return i + 2 == text.size() || !base::is_word_byte(text[i + 2]);
}

bool time_tag_at(std::string_view text, std::size_t i) {
  // The loop keeps i below size, so the subtraction cannot wrap, and requiring five bytes makes
  // the four indexed bytes exist.
  return text.size() - i >= time_tag_min_bytes && text[i] == '<' && text[i + 1] == 't' && text[i + 2] == ':' &&
         is_digit(text[i + 3]);
}

}  // namespace

void strip_chat_markup(std::string_view text, std::string& out, bool keep_marks) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (colour_start_at(text, i)) {
      i += colour_start_bytes;
      continue;
    }
    if (colour_end_at(text, i)) {
      i += 2;
      continue;
    }
    if (time_tag_at(text, i)) {
      // The search for ">" starts past "<t:" and its first digit.
      const std::size_t close = text.find('>', i + 4);
      // Without a closing ">", the tag runs to the end: "ready <t:17000" leaves "ready ".
      i = close == std::string_view::npos ? text.size() : close + 1;
      continue;
    }
    const char c = text[i++];
    if (!keep_marks && (c == '*' || c == '`' || c == '\r')) continue;
    out.push_back(!keep_marks && c == '\t' ? ' ' : c);
  }
}

}  // namespace env
