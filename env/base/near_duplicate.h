#pragma once
// Do two texts say nearly the same thing, judged by the words they share?

#include <string_view>

namespace base {

// Words are runs of 3 or more ASCII letters, digits or underscores (repeats
// counted). True when both texts have words and, in each direction, the share
// of words that occur in the other text (as case-insensitive substrings) is at
// least `tenths` tenths.
bool near_duplicate(std::string_view a, std::string_view b, int tenths);

}  // namespace base
