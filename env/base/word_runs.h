#pragma once
// The words of a query, the way the keyword searches count them: maximal runs
// of word characters (text_reading.h: letters, digits, the marks on them and
// "_", in every script). Every other character separates words, so "café"
// and "погода" are words whole.

#include <cstddef>
#include <string_view>
#include <vector>

namespace base {

// The runs of at least min_bytes bytes, left to right, repeats included.
std::vector<std::string_view> word_runs(std::string_view text, std::size_t min_bytes = 1);

}  // namespace base
