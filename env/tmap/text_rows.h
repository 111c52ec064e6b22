#pragma once
// Line-based texts of a run (number lines such as "coins=10", link lists of
// TAB-separated pairs): a row added once, and the rest of the line that a key
// begins.

#include <string>
#include <string_view>

namespace env {

// The text up to its first line feed (all of it when there is none); text
// moves on past that line feed. Callers loop while text is not empty.
std::string_view take_line(std::string_view& text);

// Appends first, a TAB, second and a line feed to table unless a line of the
// table already equals first, TAB, second.
void tsv_row(std::string& table, std::string_view first, std::string_view second);

// The first line strictly longer than key that begins with key's bytes (case
// counts): appends the rest of that line to out and returns true. Without one,
// returns false and leaves out as it was.
bool env_row_field(std::string_view text, std::string_view key, std::string& out);

}  // namespace env
