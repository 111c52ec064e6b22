/*
 * Splits a chat record at its first colon into speaker and what was said, and builds the newest
 * part of a history that fits a byte bound. records_tail walks back from the newest record,
 * counting each record's bytes plus its line feed, then may put a cut copy of the next older
 * record in front. records_text writes each record and a line feed, and records_tail_text chains
 * the two, so its text never passes the bound.
 */
#include "env/base/chat_record.h"

#include "env/base/ascii.h"
#include "platform/utf8.h"

namespace base {

namespace {

constexpr std::string_view kCutMark = ": ...";

}  // namespace

std::string_view record_speaker(std::string_view record) {
  const std::size_t colon = record.find(':');
  return colon == std::string_view::npos ? std::string_view() : record.substr(0, colon);
}

std::string_view record_said(std::string_view record) {
  const std::size_t colon = record.find(':');
  return trim_blanks(colon == std::string_view::npos ? record : record.substr(colon + 1));
}

ChatRecords records_tail(std::span<const ChatRecord> records, std::size_t max_bytes) {
  std::size_t first = records.size();
  std::size_t used = 0;
  // The walk stops at the first record that does not fit, so a tail never skips a record to take
  // an older one; "bob: ok then" costs 13 bytes with its line feed.
  while (first > 0 && used + records[first - 1].text.size() + 1 <= max_bytes) {
    used += records[first - 1].text.size() + 1;
    --first;
  }
  ChatRecords tail;
  if (first > 0) {
    const ChatRecord& cut = records[first - 1];
    // Subtraction cannot wrap, since the loop only lets used grow while it stays at or under
    // max_bytes.
    const std::size_t room = max_bytes - used;  // its line feed included
    const std::size_t colon = cut.text.find(':');
    // Some of what was said must fit beside the speaker, the mark and the line feed.
    if (colon != std::string::npos && colon + kCutMark.size() + 1 < room) {
      std::string text = cut.text.substr(0, colon);
      text += kCutMark;
      // One byte stays for the line feed. With max_bytes 24 and "bob: ok then" kept, room is 11;
      // "Nevo: ..." is 9, leaving 1 byte of " sure thing", the "g".
      text += platform::utf8_tail(std::string_view(cut.text).substr(colon + 1), room - 1 - text.size());
      tail.push_back({std::move(text), cut.own});
    }
  }
  tail.insert(tail.end(), records.begin() + static_cast<std::ptrdiff_t>(first), records.end());
  return tail;
}

std::string records_text(const ChatRecords& records) {
  std::string text;
  for (const ChatRecord& record : records) text.append(record.text).push_back('\n');
  return text;
}

std::string records_tail_text(const ChatRecords& records, std::size_t max_bytes) {
  return records_text(records_tail(records, max_bytes));
}

}  // namespace base
