#pragma once
// A command as the model wrote it, made into the text that is sent.

#include <string>
#include <string_view>

namespace env {

// Appends the text with every run of bytes 0x00 to 0x20 as one space (none at
// the start of out), then drops every space that ends out, one that was there
// before the call included.
void collapse_spaces(std::string_view text, std::string& out);

}  // namespace env
