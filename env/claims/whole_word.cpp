#include "env/claims/whole_word.h"

#include "env/base/ascii.h"

#include <cstddef>

namespace env {

using base::is_word_byte;

namespace {

bool is_bracket_or_quote(unsigned char c) {
  switch (c) {
    case '(': case ')': case '*': case '/': case '[': case ']': case '|':
    case '\'': case '"': case '`':
      return true;
    default:
      return false;
  }
}

bool is_left_boundary(unsigned char c, bool fold) {
  return c <= 0x20 || is_bracket_or_quote(c) || (fold && !is_word_byte(c));
}

bool is_right_boundary(unsigned char c) {
  switch (c) {
    case '.': case ',': case ';': case '!': case ':': case '?':
      return true;
    default:
      return c <= 0x20 || is_bracket_or_quote(c);
  }
}

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool equal_at(std::string_view text, std::size_t at, std::string_view needle, bool fold) {
  for (std::size_t k = 0; k < needle.size(); ++k) {
    const unsigned char a = static_cast<unsigned char>(text[at + k]);
    const unsigned char b = static_cast<unsigned char>(needle[k]);
    if (fold ? lower(a) != lower(b) : a != b) return false;
  }
  return true;
}

}  // namespace

bool has_whole_word(std::string_view needle, std::string_view text, bool fold) {
  if (needle.empty() || needle.size() > text.size()) return false;
  for (std::size_t p = 0; p + needle.size() <= text.size(); ++p) {
    if (!equal_at(text, p, needle, fold)) continue;
    const std::size_t end = p + needle.size();
    const bool left_ok = p == 0 || is_left_boundary(static_cast<unsigned char>(text[p - 1]), fold);
    const bool right_ok = end == text.size() || is_right_boundary(static_cast<unsigned char>(text[end]));
    if (left_ok && right_ok) return true;
  }
  return false;
}

std::vector<std::string> folded_whole_words(std::string_view text, std::size_t longest) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  std::vector<std::string> pieces;
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (start > 0 && !is_left_boundary(static_cast<unsigned char>(text[start - 1]), true)) continue;
    const std::size_t last = text.size() - start < longest ? text.size() : start + longest;
    for (std::size_t end = start + 1; end <= last; ++end) {
      if (end == text.size() || is_right_boundary(static_cast<unsigned char>(text[end])))
        pieces.emplace_back(folded, start, end - start);
    }
  }
  return pieces;
}

}  // namespace env
