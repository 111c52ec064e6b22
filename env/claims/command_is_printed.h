#pragma once
// May the run send this command? Only what the environment printed (or, in a
// desktop run, an action of the GUI action list) may go out.

#include <string_view>

namespace env {

// True when the command is a GUI action and the printed text, 12 bytes or
// more, holds "GUI ACTIONS:" (A-Z folded); for a "<label>" of more than 2 bytes,
// when the printed text holds the whole label (A-Z folded, anywhere);
// otherwise when the command's first word (up to its first space) stands in the
// printed text as a whole word with the same bytes.
bool command_is_printed(std::string_view command, std::string_view printed);

}  // namespace env
