#pragma once
// Learned binds: named shortcuts that the model teaches during play, kept in
// <dir>/gui_binds.tsv, one "name TAB escaped action LF" line each. Names are
// compared A-Z folded. An empty directory text turns binds off: nothing is
// read or written. Every operation reads the file afresh and only appends to
// its output text.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// Appends "name=action" of the first 12 binds in file order, joined by
// " | ", and returns how many it appended.
int64_t gui_binds_read(std::string_view dir, std::string& out);

// Appends "\n", the GUI ACTIONS grammar and, when there are binds,
// "\nLEARNED BINDS: " and their list.
void gui_actions_help(std::string_view dir, std::string& out);

// Appends the action of the bind named `name` (trimmed); true when `out` is
// not empty afterwards. False, nothing appended, when there is no such bind.
bool gui_bind_get(std::string_view dir, std::string_view name, std::string& out);

// Adds the bind, or replaces the first of that name at its place, keeping at
// most 64 other lines. Refused (false, the file untouched): an empty
// directory, a name of 0 or more than 48 bytes or holding a blank, control
// or DEL byte, the names bind, unbind and binds, an action of 0 or more than
// 180 bytes (both trimmed first). False as well when the file cannot be
// written; the old file then stays whole.
bool gui_bind_save(std::string_view dir, std::string_view name, std::string_view action);

// Removes every bind of that name; false when there was none (the file is
// left as it was) or the new file could not be written.
bool gui_bind_remove(std::string_view dir, std::string_view name);

}  // namespace env
