#pragma once
// A reply in a game session may carry game commands on lines of their own;
// this tells them from the prose around them.

#include <string>
#include <string_view>

namespace env {

// Appends each line of the text, followed by a line feed, to commands_out when
// looks_like_command holds for it and to prose_out otherwise, keeping the
// order. Empty lines between line feeds are lines (prose); the text after the
// last line feed is a line only when it is not empty.
void split_prose_and_commands(std::string_view text, std::string& prose_out, std::string& commands_out);

}  // namespace env
