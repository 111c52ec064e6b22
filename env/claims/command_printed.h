#pragma once
// The command gate: a command goes out only when the game printed it, so the
// model cannot invent one.

#include <string_view>

namespace env {

// True when the command may be sent after the printed text. A GUI action passes
// when the text is a GUI session's action grammar (holds "GUI ACTIONS:", A-Z
// folded); a label "<...>" of more than 2 bytes when the text holds it whole,
// A-Z folded; any other command when its first word (up to the first blank)
// was printed as a whole word with exactly these bytes. An empty command never
// passes.
bool command_is_printed(std::string_view command, std::string_view printed);

}  // namespace env
