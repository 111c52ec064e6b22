#pragma once
// The exact-counting tool: how often each distinct item of a list occurs, and
// sum, mean, minimum, maximum and population deviation of the numeric items.

#include <string>
#include <string_view>

namespace tools {

// Appends the tally of the argument's items to `out` (never clears it). A short
// "A to B" text is a counting request, not a list: it is refused with a sentence
// that tells the model to write the numbers itself.
void count_tally(std::string_view argument, std::string& out);

}  // namespace tools
