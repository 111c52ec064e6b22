#pragma once
// Readers of chat text that give the reply turn exact numbers before the model
// writes: an arithmetic expression and its value, the integers of a counting
// request, and where the bot's last long list of numbers stopped.

#include <cstdint>
#include <string>
#include <string_view>

#include "env/base/chat_record.h"

namespace tools {

// Finds an expression in the message's first line and evaluates it. Empties
// both outputs first; on true `expression` holds the expression as found (less
// trailing blanks, "?" and "=") and `value` the calculator's result text; on
// false both stay empty.
bool zr_auto_math(std::string_view message, std::string& expression, std::string& value);

// Reads a +1 counting request ("count to 50", "count from 3 to 34") from the
// message's first line. Empties `hint` first; on true it holds the whole list of
// integers for a small range, or a batch rule for a range of more than 250.
bool seq_hint(std::string_view message, std::string& hint);

// The number at which the bot's last line of at least 10 commas ended, from 1 to
// 1000000, or 0 when there is none: of the transcript's own records, the first
// line of each, what follows the speaker.
int64_t last_seq_end(const base::ChatRecords& transcript);

}  // namespace tools
