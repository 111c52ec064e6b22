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

// For a line of a prompt that a message, a quote, a reply or a record makes:
// appends the text with one blank after each of its line breaks (an LF, or a
// CR that no LF follows). Only the first line can then open with a speaker's
// label, a section name or a list mark; every later one reads as the same
// text going on. Text of one line is appended as it is.
void append_prompt_line(std::string_view text, std::string& out);

}  // namespace base
