#pragma once
// The page fetch tool: one web address read for the model. Pictures go to the
// vision servers, repository addresses of the code host give their file tree
// and README, file views are read from the raw-file host, and every other page
// gives its plain text; a "#grep=<keyword>" suffix asks for the matching lines
// instead. Every answer, a failure included, is a fixed form of text.

#include <string>
#include <string_view>

namespace tools {

// Appends the answer for the argument (an address, optionally followed by
// "#grep=" and a keyword). Answers that begin "CLIENT_SIDE_SPA_UNREADABLE" or
// "Fetch failed HTTP" say that no page text came.
void web_fetch(std::string_view argument, std::string& out);

// Appends each line of the text that holds the keyword (ASCII letters folded)
// with one line before and two after, as "<number>: <line>\n", "...\n" between
// windows that do not touch; a line over 300 bytes is cut to about 300 bytes
// around the keyword. Stops once `out` holds more than 3600 bytes. Without a
// match: "(no lines matching '<keyword>' in <n> lines)\n".
void grep_lines(std::string_view text, std::string_view keyword, std::string& out);

}  // namespace tools
