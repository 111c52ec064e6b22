#pragma once
// A chat message as the agent keeps it in its history and hands it to a turn:
// the record the prompts show and whether the agent wrote it. Who wrote it is
// known from the author's account when the message comes in, never read back
// from the text, which a name or a message can shape: every role a prompt
// gives (the agent's own turn, a user turn, the self mark) comes from `own`.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct ChatRecord {
  // The speaker as shown, ": " and the message. A name the agent shows never
  // holds an ASCII ':' and never begins with a blank, so the first colon ends
  // the speaker and the first line is the record's own.
  std::string text;
  bool own = false;  // the agent's own message, shown under the persona's name

  bool operator==(const ChatRecord&) const = default;
};

using ChatRecords = std::vector<ChatRecord>;

// The text before the record's first ':', empty without one.
std::string_view record_speaker(std::string_view record);

// The text after the record's first ':', blanks trimmed; the whole record
// trimmed without one.
std::string_view record_said(std::string_view record);

// The newest records that fit in max_bytes as records_text writes them,
// oldest first, so a tail always starts at a record's first line. The oldest
// of them may be cut to fit: it then keeps its speaker and its `own`, as the
// speaker, ": ..." and the end of what it said (at a UTF-8 boundary); a record
// whose speaker alone leaves no room, or that has no speaker, is left out.
ChatRecords records_tail(std::span<const ChatRecord> records, std::size_t max_bytes);

// The records, each followed by a line feed.
std::string records_text(const ChatRecords& records);

// records_text of records_tail: the text of a tail that starts at a record.
std::string records_tail_text(const ChatRecords& records, std::size_t max_bytes);

}  // namespace base
