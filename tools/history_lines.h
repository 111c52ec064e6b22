#pragma once
// The word filter and the line clip shared by the live channel-history report
// and its replay form.

#include <cstddef>
#include <string>
#include <string_view>

namespace tools {

// Whether a message passes the filter words: every word of two bytes or more
// (words split at bytes up to 0x20) occurs in the text or in the author's name,
// ASCII case-insensitive. No words, or only one-byte words, always pass.
bool matches_query_words(std::string_view text, std::string_view name, std::string_view words);

// Appends the text trimmed and cut to at most `max_bytes` at a UTF-8 character
// boundary, on one line: each TAB, LF or CR becomes one blank, dropped where
// `out` is empty or already ends with a blank. No mark of the cut.
void clip_history_text(std::string_view text, std::size_t max_bytes, std::string& out);

}  // namespace tools
