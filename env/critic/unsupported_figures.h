#pragma once
// Figures in a reply that appear nowhere in what the agent had in front of
// it, so that a reply that invents numbers is not counted as a win.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace env {

// The figures of a text, each once, in order of first appearance: runs of
// digits with single , . : or / between digits, commas removed, trailing zeros
// after a "." removed, and "k", "m" or "b" appended for a thousand, million or
// billion word after it ('2.5 million' gives "2.5m"; a lower-case "m" counts
// only after a dollar sign). Single digits are no figures; '5k' is one.
std::vector<std::string> extract_figures(std::string_view text);

// The number without leading zeros and, when it has a ".", without trailing
// zeros and a bare trailing ".": '007' gives "7", '0.50' gives ".5".
std::string canonical_number(std::string_view number);

// Counts the reply's figures, outside its code spans, that the evidence does
// not support, and appends them to list_out joined by ", ". A figure is
// supported when the evidence holds it, or when an evidence number scaled to
// the figure's multiplier and rounded half up to its decimals gives it. The
// reply's own command lines count as evidence.
int64_t unsupported_figures(std::string_view reply, std::string_view evidence, std::string& list_out);

}  // namespace env
