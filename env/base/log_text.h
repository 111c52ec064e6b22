#pragma once
// Outside text that goes into a line of its own kind: a log line, or a line of
// a prompt or a recall block built from stored table fields. Neither can be
// broken, nor another line forged, by what the text holds.

#include <string>
#include <string_view>

namespace base {

// For a log line: every byte below 0x20 becomes a blank.
std::string log_safe(std::string_view text);

// Appends the text with TAB, CR and LF as blanks (every other byte as it is),
// for stored text written into a prompt or recall line.
void append_one_line(std::string_view text, std::string& out);

}  // namespace base
