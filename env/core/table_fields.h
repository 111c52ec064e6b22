#pragma once
// Reading the game knowledge tables: LF-ended rows of TAB-separated fields,
// counted from 0, without quoting or escapes. A field a row does not have reads
// as empty; a number field reads as its leading ASCII digits.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace env {

// Field `index` of the row; empty when the row has fewer fields.
std::string_view tab_field(std::string_view row, std::size_t index);

// The leading ASCII digits of the field: none (an empty field, a sign, a word)
// read as 0, and a run too long for 64 bits as the largest value.
int64_t leading_number(std::string_view field);

// a + b and a - b held at the ends of the 64-bit range: counts in the tables
// come from files.
int64_t saturating_add(int64_t a, int64_t b);
int64_t saturating_sub(int64_t a, int64_t b);

// Calls visit on each non-empty LF-separated line of the text, in order.
template <typename Visit>
void for_each_row(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) visit(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace env
