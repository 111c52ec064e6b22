#pragma once
// The player's numbers that changed during a run, and those that did not.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// For each "name=value" line of the current numbers that has a start line for
// the same name: a value that differs (read as decimal numbers; one that is no
// number reads as 0) appends "<name> <old> -> <new>" to changed while it is
// shorter than 577 bytes; an equal one appends "<name> <value>" to unchanged
// while the shared count is below 7, raising it. Items are joined with "; ".
void change_list(std::string_view current, std::string_view start, std::string& changed, int64_t& unchanged_count,
                 std::string& unchanged);

}  // namespace env
