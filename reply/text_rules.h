#pragma once
// How the review steps read text. To trim is to take the blank (0x20) and the
// bytes 0x09 to 0x0D off both ends; nothing else is white space. Case-insensitive
// comparison folds only A to Z.

#include <string_view>

#include "env/base/text_match.h"

namespace reply {

inline bool is_trim_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_trim_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trim_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Same length and the same bytes once A to Z are folded.
inline bool equals_ci(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.empty() || skarvel::contains_ci(a, b));
}

}  // namespace reply
