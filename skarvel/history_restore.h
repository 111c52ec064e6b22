#pragma once
// The restore of the recent chat history from chan_hist.jsonl at start: one
// JSON object per line, written by the message intake. Only "c" (channel
// code), "l" (the record text) and "i" (the message id) are read.

#include <string>
#include <string_view>

#include "skarvel/session_state.h"

namespace skarvel {

// Takes one line of the file into the history: skipped unless it parses as a
// JSON object with a string "c" and a string "l"; an integer "i" is added to
// logged_ids. Both lists take the bounded add.
void restore_record(std::string_view line, ChatHistory& history, std::vector<int64_t>& logged_ids);

// Reads the file line by line (LF only; a CR before it is JSON white space),
// so its size bounds nothing but the time taken: the history ends with the
// last 64 usable records and logged_ids with the ids of the last 400 that
// carry one, in file order. A line over 1 MiB is skipped, counted in one log
// line. A missing or unreadable file leaves both empty, and so does a path
// that is no regular file (one log line). The file is never changed.
void restore_chan_hist(const std::string& path, ChatHistory& history, std::vector<int64_t>& logged_ids);

}  // namespace skarvel
