#pragma once
// The grammar of a request for earlier channel messages: a free-form text (the
// model's tool argument, or a user's whole chat message) read into a window of
// hours, a speaker and filter words. Also the reader of the chat server's time
// stamps. Everything here is pure: no state, no failure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

inline constexpr int64_t history_hours_max = 44400;  // 1850 days

struct HistoryQuery {
  int64_t hours = 24;   // always 1 to history_hours_max
  std::string speaker;  // author filter as written; empty: anyone
  std::string words;    // filter words in text order, one blank between; empty: none
};

// Reads the request. With `from_message` the text is a user's chat message:
// plain words filter only after an explicit "query=" (or "q=", "search="), and
// "did <name> say" names the speaker. Otherwise it is a tool argument, and every
// word that is no keyword, window or filler filters. Unusable parts are ignored.
HistoryQuery parse_history_query(std::string_view query_text, bool from_message);

// Unix seconds (UTC) of a stamp YYYY-MM-DDTHH:MM:SS; anything after the seconds
// (fraction, "Z", an offset) is ignored. 0 when the text cannot be read.
int64_t parse_iso_time(std::string_view text);

// The next word of a text at or after `at`: a maximal run of bytes above 0x20
// (the blank and every control byte separate words; bytes 0x80 and above belong
// to words). Empty at the end of the text; `at` moves past the word.
std::string_view next_query_word(std::string_view text, std::size_t& at);

// The token without its enclosing quotes and brackets, and without trailing
// ",.!;?" (never a colon). A sub-range of the input; may be empty.
std::string_view trim_query_token(std::string_view token);

// Hours in one unit that the word names ("h", "days", "WEEKS", "Mo", "yr"...);
// 0 when it names none.
int64_t time_unit_word(std::string_view word);

// Words that carry no search meaning ("last", "the", "history", time units...).
bool is_query_filler(std::string_view word);

}  // namespace tools
