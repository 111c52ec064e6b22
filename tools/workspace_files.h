#pragma once
// The five file tools of the scratch workspace "<base>/workspace". Each takes the
// tool call's argument as the model wrote it, the workspace base folder (which
// must exist) and the output text, and appends one answer: the file text, a
// listing, a success line, or a one-line refusal or error.

#include <string>
#include <string_view>

namespace tools {

// "name" gives the file's first 3600 bytes; "name:start-end" gives numbered
// lines "n: text\n" and stops once the whole output text passes 3600 bytes.
void read_file(std::string_view argument, std::string_view workspace_base, std::string& out);

// "name\ncontent": creates or truncates the file with the content (at most 65536 bytes).
void write_file(std::string_view argument, std::string_view workspace_base, std::string& out);

// "name\n<<<OLD\nold\n===\nnew\n>>>NEW": replaces the one occurrence of the old
// text; the patched file (at most 65535 bytes) replaces the old one atomically.
void edit_file(std::string_view argument, std::string_view workspace_base, std::string& out);

// "", "." or a relative folder name: the first 60 lines of its "ls -la".
void list_directory(std::string_view argument, std::string_view workspace_base, std::string& out);

// A fixed text searched case-insensitively through every workspace file: the
// first 40 hits as "workspace/<file>:<line>:<text>", at most 2200 bytes.
void search_files(std::string_view argument, std::string_view workspace_base, std::string& out);

}  // namespace tools
