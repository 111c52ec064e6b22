#pragma once
// Line-based texts of a run (number lines such as "coins=10", link lists of
// TAB-separated pairs), read a line at a time; tsv_row and env_row_field
// (their own headers, included here) add a row once and find a key's line.

#include <string>
#include <string_view>

#include "env/tmap/row_field.h"
#include "env/tmap/tsv_row.h"

namespace env {

// The text up to its first line feed (all of it when there is none); text
// moves on past that line feed. Callers loop while text is not empty.
std::string_view take_line(std::string_view& text);

}  // namespace env
