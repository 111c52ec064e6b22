#pragma once
// Chat records for tests, written the short way: records each followed by a
// separator (0x1E, or a line feed for records of one line), and the name the
// agent's own go by.

#include <ostream>
#include <string_view>

#include "env/base/chat_record.h"
#include "env/base/ascii.h"
#include "env/base/pieces.h"

namespace base {

// The records of `text` (each ended by `separator`, empty ones skipped); those
// whose speaker before the first ':' is own_name (A-Z folded, not empty) are
// own.
inline ChatRecords chat_records(std::string_view text, std::string_view own_name = {},
                                char separator = kRecordEnd) {
  ChatRecords records;
  any_piece(text, separator, [&](std::string_view record) {
    const bool own = !own_name.empty() && equals_ci(record_speaker(record), own_name);
    records.push_back({std::string(record), own});
    return false;
  });
  return records;
}

// How a test failure shows a record.
inline void PrintTo(const ChatRecord& record, std::ostream* out) {
  *out << (record.own ? "own " : "") << '"' << record.text << '"';
}

}  // namespace base
