/*
 * Flags a message as needing exact arithmetic with two checks in turn. The first is a
 * case-insensitive phrase search through base::contains_any_ci. The second is a byte scan that
 * stops at the first operator with a digit beside it on each side.
 */
#include "reply/review/exact_calc_cue.h"

#include <cstddef>

#include "env/base/text_match.h"

namespace reply {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_operator(char c) {
  return c == '+' || c == '*' || c == '/' || c == '^' || c == '%' || c == '=';
}

bool digit_before(std::string_view text, std::size_t at) {
  if (at >= 1 && is_digit(text[at - 1])) return true;
  // For "12 *7", the '*' is at index 3. Index 2 is a blank and index 1 is '2', so the digit before
  // it counts.
  return at >= 2 && text[at - 1] == ' ' && is_digit(text[at - 2]);
}

bool digit_after(std::string_view text, std::size_t at) {
  if (at + 1 < text.size() && is_digit(text[at + 1])) return true;
  return at + 2 < text.size() && text[at + 1] == ' ' && is_digit(text[at + 2]);
}

}  // namespace

bool needs_exact_calc(std::string_view message) {
  if (base::contains_any_ci(message, {"tally", "probability", "odds", "percent", "calculate", "compute",
                                      "sum of", "average", "mean of", "std", "sqrt", "factorial"}))
    return true;
  for (std::size_t at = 0; at < message.size(); ++at) {
    if (is_operator(message[at]) && digit_before(message, at) && digit_after(message, at)) return true;
  }
  return false;
}

}  // namespace reply
