/*
 * Reads fields and numbers from TAB-separated table rows, and does 64-bit addition and subtraction
 * that stop at the ends of the range instead of overflowing.
 */
#include "env/core/table_fields.h"

#include <limits>

namespace env {

std::string_view tab_field(std::string_view row, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    // Skips index tabs; running out of tabs first means the row has no such field.
    const std::size_t tab = row.find('\t', start);
    if (tab == std::string_view::npos) return {};
    start = tab + 1;
  }
  const std::size_t end = row.find('\t', start);
  return row.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

int64_t leading_number(std::string_view field) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    // Stops before value * 10 + digit would pass the maximum. For "9223372036854775808", the last
    // step has 922337203685477580 above (max - 8) / 10, so the maximum is returned.
    if (value > (max - digit) / 10) return max;
    value = value * 10 + digit;
  }
  return value;
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Addition can overflow only in the direction of b's sign.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  // Subtraction overflows upward only when b is negative, and downward otherwise.
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace env
