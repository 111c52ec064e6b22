#include "env/tmap/decimal_number.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

namespace env {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Position after a run of digits starting at i (i itself when there is none).
std::size_t skip_digits(std::string_view text, std::size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

// True when the whole text has the plain decimal form.
bool is_plain_decimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t end = skip_digits(text, i);
  if (end == i) return false;
  i = end;
  if (i < text.size() && text[i] == '.') {
    end = skip_digits(text, i + 1);
    if (end == i + 1) return false;
    i = end;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    end = skip_digits(text, i);
    if (end == i) return false;
    i = end;
  }
  return i == text.size();
}

}  // namespace

bool read_decimal_number(std::string_view text, double& value) {
  if (!is_plain_decimal(text)) return false;
  // from_chars takes no "+" and is independent of the locale.
  if (text.front() == '+') text.remove_prefix(1);
  double read = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), read, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(read)) return false;
  value = read;
  return true;
}

}  // namespace env
