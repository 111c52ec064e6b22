#pragma once
// ASCII text rules shared by every subsystem. To trim is to take the blank (0x20)
// and the bytes 0x09 to 0x0D off both ends; nothing else is white space. Case
// folding touches only A to Z; every other byte compares as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline bool is_trim_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_trim_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trim_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Letters, digits and the underscore.
inline bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A copy with A to Z lowered.
inline std::string lowered_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

// Same length and the same bytes once A to Z are folded.
inline bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace base
