#include "platform/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace platform {
namespace {

// The shortest round-trip digits of a finite, nonzero magnitude: digits d1..dn
// (no trailing zeros) and the decimal exponent E of d1.d2..dn x 10^E.
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};

ShortestDigits shortest_digits(double magnitude) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  ShortestDigits out;
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exponent = text.substr(e + 1);
  const bool negative = exponent.front() == '-';
  exponent.remove_prefix(1);  // to_chars always writes the exponent's sign
  int value = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), value);
  out.exponent = negative ? -value : value;
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

void append_positional(std::string& out, const ShortestDigits& d) {
  const int count = static_cast<int>(d.digits.size());
  if (d.exponent >= 0) {
    const int whole = d.exponent + 1;
    if (whole >= count) {
      out.append(d.digits);
      out.append(static_cast<std::size_t>(whole - count), '0');
      out.append(".0");
    } else {
      out.append(d.digits, 0, static_cast<std::size_t>(whole));
      out.push_back('.');
      out.append(d.digits, static_cast<std::size_t>(whole));
    }
    return;
  }
  out.append("0.");
  out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
  out.append(d.digits);
}

void append_exponent(std::string& out, const ShortestDigits& d) {
  out.push_back(d.digits.front());
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  if (magnitude < 10) out.push_back('0');
  out.append(std::to_string(magnitude));
}

}  // namespace

std::optional<int64_t> parse_int64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated on the negative side, which holds one more value than the
  // positive side, so INT64_MIN parses without overflow.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
    if (__builtin_sub_overflow(value, static_cast<int64_t>(c - '0'), &value)) return std::nullopt;
  }
  if (!negative) {
    if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

std::string format_double(double value) {
  if (std::isnan(value)) return "nan";
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  const double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) {
    out.append("inf");
    return out;
  }
  if (magnitude == 0) {
    out.append("0.0");
    return out;
  }
  const ShortestDigits d = shortest_digits(magnitude);
  // Positional exactly for 1e-4 <= |x| < 1e15, judged on the shortest digits.
  if (d.exponent >= -4 && d.exponent < 15) {
    append_positional(out, d);
  } else {
    append_exponent(out, d);
  }
  return out;
}

int64_t clamp_to_int64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; every double below it converts without overflow.
  constexpr double limit = 9223372036854775808.0;
  if (value >= limit) return std::numeric_limits<int64_t>::max();
  if (value <= -limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace platform
