#pragma once
// A chain of primitive GUI actions separated by ";", the form a bind's
// action takes (for example "key space; hold w 600").

#include <string>
#include <string_view>

namespace env {

// Runs the first four non-empty pieces (trimmed) in order with
// gui_do_action, appending each piece's text to `out` with "; " between them
// and waiting 80 ms before each piece after the first (no wait in a dry
// run). Stops at the first piece that fails: false, `out` ending with its
// text. No piece at all: "empty gui action", false.
bool gui_run_bind_chain(std::string_view chain, bool dry, std::string& out);

}  // namespace env
