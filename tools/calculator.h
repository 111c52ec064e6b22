#pragma once
// The exact-arithmetic tool: one expression in, one result text or error line out.
// Values are IEEE-754 doubles throughout; there is no integer type in the grammar.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

// Evaluates the expression and appends to `out` (never clears it) either the
// result text or one line "error: ...". Returns true only for a result.
bool eval_expression(std::string_view expression, std::string& out);

// As above, and sets `bytes_read` to the bytes of the expression that the
// evaluation looked at before it ended: all of them for a result, often only a
// few for a text that is no expression. That is the work it did.
bool eval_expression(std::string_view expression, std::string& out, std::size_t& bytes_read);

// Whole-text number reading: optional sign, digits with an optional fraction,
// optional exponent, nothing left over. Digits accumulate in plain double
// arithmetic, so "0.3" reads as 0.30000000000000004. Empty when no digit is
// present or a byte is left over.
std::optional<double> calc_parse_number(std::string_view text);

// Text form of a double, at most 48 bytes: shortest round-trip digits, "35.0"
// for whole numbers, exponent form "1e+15" / "1.5e-07" outside the plain range,
// "nan", "inf", "-inf".
std::string format_real(double value);

// Nesting of groups and calls beyond this gives "error: too deeply nested".
inline constexpr int kCalcMaxDepth = 200;

}  // namespace tools
