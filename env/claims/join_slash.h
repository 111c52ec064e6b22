#pragma once
// Flattening a text to one line before it goes into a stored row.

#include <string>
#include <string_view>

namespace env {

// Appends the text with each LF written as " / " and each TAB and CR as one
// blank; every other byte is copied.
void join_slash(std::string_view text, std::string& out);

}  // namespace env
