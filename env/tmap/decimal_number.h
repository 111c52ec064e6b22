#pragma once
// Numbers that game replies and the run's number lines hold, read as plain
// decimals. The texts come from another program, so only the plain form reads:
// no words such as inf or nan, no hex, nothing before or after the number.

#include <string_view>

namespace env {

// Reads an optional sign, one or more digits, an optional fraction (a point and
// one or more digits) and an optional exponent (e or E, an optional sign, one or
// more digits). A value beyond the range of a double, or too small to hold,
// does not read. On true the value is set; on false it is left as it was.
bool read_decimal_number(std::string_view text, double& value);

}  // namespace env
