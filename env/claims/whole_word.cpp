/*
 * Finds whole-word occurrences of a needle. With folding it defers to base::find_folded_word.
 * Otherwise it scans byte positions and tests one ASCII boundary byte on each side, and the right
 * side also accepts sentence punctuation. folded_whole_words lists every folded, word-bounded
 * piece up to a byte limit, so many needles can be checked against one text by lookup.
 */
#include "env/claims/whole_word.h"

#include "env/base/text_reading.h"

#include <cstddef>

namespace env {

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

bool is_left_boundary(unsigned char c) { return c <= 0x20 || is_bracket_or_quote(c); }

// The right side also takes sentence marks, so "you?" matches exactly, while a '?' before a word
// is no left boundary.
bool is_right_boundary(unsigned char c) {
  switch (c) {
    case '.': case ',': case ';': case '!': case ':': case '?':
      return true;
    default:
      return c <= 0x20 || is_bracket_or_quote(c);
  }
}

bool equal_at(std::string_view text, std::size_t at, std::string_view needle) {
  // substr clamps its count to the bytes left, and the caller keeps p + size within the text, so
  // the comparison never runs past the end.
  return text.substr(at, needle.size()) == needle;
}

}  // namespace

bool has_whole_word(std::string_view needle, std::string_view text, bool fold) {
  if (needle.empty()) return false;
  if (fold) return base::find_folded_word(text, needle).has_value();
  if (needle.size() > text.size()) return false;
  for (std::size_t p = 0; p + needle.size() <= text.size(); ++p) {
    if (!equal_at(text, p, needle)) continue;
    const std::size_t end = p + needle.size();
    const bool left_ok = p == 0 || is_left_boundary(static_cast<unsigned char>(text[p - 1]));
    const bool right_ok = end == text.size() || is_right_boundary(static_cast<unsigned char>(text[end]));
    if (left_ok && right_ok) return true;
  }
  return false;
}

std::vector<std::string> folded_whole_words(std::string_view text, std::size_t longest) {
  std::vector<std::string> pieces;
  // Starts advance by whole characters, so a piece never begins inside a multi-byte character.
  for (std::size_t start = 0; start < text.size(); start += base::character_bytes(text, start)) {
    if (!base::word_open_at(text, start)) continue;
    std::string piece;
    for (std::size_t end = start; end < text.size() && end - start < longest;) {
      const std::size_t bytes = base::character_bytes(text, end);
      // A character that would carry the piece past `longest` ends the scan from this start.
      if (end + bytes - start > longest) break;
      piece += base::case_folded(text.substr(end, bytes));
      end += bytes;
      // Every prefix that ends at a word end is pushed, so one start can give several pieces, some
      // running across blanks into later words.
      if (base::word_closed_at(text, end)) pieces.push_back(piece);
    }
  }
  return pieces;
}

}  // namespace env
