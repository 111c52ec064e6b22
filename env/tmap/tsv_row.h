#pragma once
// A two-field row added to a table text once.

#include <string>
#include <string_view>

namespace env {

// Appends first, TAB, second and LF to the table unless a line of the table
// (split at LF) is already exactly that row.
void tsv_row(std::string& table, std::string_view first, std::string_view second);

}  // namespace env
