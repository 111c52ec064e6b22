#pragma once
// The bound of one log entry. An entry is what one log_line call writes: a
// line, or several (a dream's changes, a recalled block). A reader of the log
// (a terminal, a pipe to a journal) takes each entry whole, so none may grow
// with what the program holds: an entry past the bound keeps its first whole
// lines and ends with one line that counts what was left out.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kLogEntryMaxLines = 128;
inline constexpr std::size_t kLogEntryMaxBytes = 32768;

// Whether the entry (without its final line feed) is within both bounds.
bool log_entry_fits(std::string_view entry);

// The entry (without its final line feed) as the log writes it: unchanged
// while it has at most kLogEntryMaxLines lines and kLogEntryMaxBytes bytes;
// else its first whole lines that fit with the count line "... and N more
// lines (B bytes)" after them, all within both bounds. A first line past the
// byte bound alone is cut at a character boundary, and counts as left out.
std::string log_entry_bounded(std::string_view entry);

}  // namespace platform
