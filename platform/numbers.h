#pragma once
// Numbers as the programs read and write them in their own files and texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Strict decimal: an optional sign, then one or more digits and nothing else,
// within the signed 64-bit range.
std::optional<int64_t> parse_int64(std::string_view text);

// Shortest decimal that reads back as the same double, with at least one digit
// after the point: 60 -> "60.0", 0.25 -> "0.25". Outside 1e-4 <= |x| < 1e15 it
// switches to exponent form "1.5e+20" (mantissa, e, sign, at least two digits).
// NaN -> "nan", infinities -> "inf" / "-inf".
std::string format_double(double value);

// Clamped conversion: NaN counts as 0, values outside the range give its ends.
int64_t clamp_to_int64(double value);

}  // namespace platform
