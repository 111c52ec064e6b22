#pragma once
// Whether a chat message asks for exact arithmetic: a count, a probability, a
// percentage, an average, or an operator between two numbers. No model.

#include <string_view>

namespace reply {

// True when the message holds one of the calculation phrases (plain ASCII
// case-insensitive substrings, so "std" also matches inside "stdout"), or one
// of + * / ^ % = with a digit on each side, at most one blank between the
// operator and each digit. The minus sign and the letter x are no operators.
bool needs_exact_calc(std::string_view message);

}  // namespace reply
