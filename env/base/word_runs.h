#pragma once
// The words of a query, the way the keyword searches count them: maximal runs
// of A-Z, a-z, 0-9 and "_". Every other byte separates words, each byte of a
// multi-byte UTF-8 character included, so "café" holds the word "caf".

#include <cstddef>
#include <string_view>
#include <vector>

namespace base {

// The runs of at least min_bytes bytes, left to right, repeats included.
std::vector<std::string_view> word_runs(std::string_view text, std::size_t min_bytes = 1);

}  // namespace base
