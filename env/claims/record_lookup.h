#pragma once
// What the named speakers said: a look-up in the chat history's records
// (every record a speaker, a colon and the message text).

#include <string>
#include <string_view>

#include "env/base/chat_record.h"

namespace env {

// For each non-empty record of someone other than the agent that holds a colon,
// in order: when the part before its first colon equals a non-empty line of
// `names` (LF-separated; same length, A-Z folded; neither side trimmed),
// appends the part after the colon, trimmed of blanks and the bytes 0x09 to
// 0x0D, and one byte 0x1E. Each record is appended at most once; an empty value
// still appends the 0x1E. The agent's own records never count, whatever the
// name they are shown under.
void record_lookup(std::string_view names, const base::ChatRecords& records, std::string& out);

}  // namespace env
