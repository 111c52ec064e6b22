#pragma once
// Short named notes that outlive a reply: one row "key<TAB>value\n" a note in
// "<base>/workspace/.session.tsv". Keys are unique under ASCII case folding; a
// key set again moves to the end with its new spelling.

#include <string>
#include <string_view>

namespace tools {

// "key=value" (split at the first "=", both sides trimmed): stores the value,
// cut to 500 bytes at a character boundary, and answers "ok: session[<key>] saved.".
void session_set(std::string_view argument, std::string_view workspace_base, std::string& out);

// A key gives its stored value; a blank argument lists every row (at most 2000 bytes).
void session_get(std::string_view argument, std::string_view workspace_base, std::string& out);

}  // namespace tools
