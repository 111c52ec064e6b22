#pragma once
// Outside text that goes into a line of its own kind: a log line, or a line of
// a prompt or a recall block built from stored table fields. Neither can be
// broken, nor another line forged, by what the text holds.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// For a log line: every byte below 0x20 becomes a blank.
std::string log_safe(std::string_view text);

// Appends the text with TAB, CR and LF as blanks (every other byte as it is),
// for stored text written into a prompt or recall line.
void append_one_line(std::string_view text, std::string& out);

// The length of the line break that text holds at `at`, or 0: LF, CR, VT, FF,
// or in UTF-8 the next-line control and the line and paragraph separators,
// which a model reads as line breaks as well.
std::size_t line_break_at(std::string_view text, std::size_t at);

// Whether the text ends with one of those line breaks.
bool ends_with_line_break(std::string_view text);

// For a line of a prompt that a message, a quote, a reply or a record makes:
// appends the text with one blank after each of its line breaks (a CR that an
// LF follows is half of one). Only the first line can then open with a
// speaker's label, a section name or a list mark; every later one reads as
// the same text going on. Text of one line is appended as it is.
void append_prompt_line(std::string_view text, std::string& out);

}  // namespace base
