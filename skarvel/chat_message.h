#pragma once
// One chat message as the intake takes it in, and its line in chan_hist.jsonl,
// the chat log on disk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace skarvel {

enum class Arrival { live, caught_by_heartbeat };

// The "replyContext" object of a message: the message it replies to, as the
// server quotes it. Each member counts only with its kind.
struct ReplyContext {
  std::optional<int64_t> user_id;
  std::optional<std::string> username;
  std::optional<std::string> content;
};

struct ChatMessage {
  std::string channel_code;
  int64_t id = 0;
  int64_t user_id = 0;
  std::string content;
  std::optional<std::string> username;  // may be empty
  std::string speaker;                  // username when it is a string, else "user"
  bool bot = false;                     // only the JSON literal true
  std::optional<int64_t> reply_to;
  std::optional<ReplyContext> reply_context;
  std::string rendered_text;            // message_to_text of the message
  Arrival arrival = Arrival::live;
};

// Longest rendered text kept in a history record, and in a reply quote.
inline constexpr std::size_t kHistoryTextMaxBytes = 1777;
inline constexpr std::size_t kReplyQuoteMaxBytes = 360;

// Decodes an intake item: the tag ('b' caught by the heartbeat, any other byte
// live) and the parsed JSON {"channelCode":...,"message":{...}}. Nothing when a
// required member is missing or of another kind: the string "channelCode", the
// object "message" with the integers "id" and "user_id" and the string
// "content" (5.0 and "5" are no integers). First occurrence of a key counts.
std::optional<ChatMessage> decode_chat_message(char tag, const platform::JsonValue& root);

// The message's record in the history: speaker, ": ", the rendered text cut to
// kHistoryTextMaxBytes at a UTF-8 boundary. Records are split at 0x1E and 0x1F
// and read line by line, so outside text may not bring such bytes in: in the
// text every byte below 0x20 but LF and TAB becomes a blank, in the speaker
// every byte below 0x20.
std::string history_record(std::string_view speaker, std::string_view rendered_text);

// One line of chan_hist.jsonl.
struct ChanHistRecord {
  int64_t i = 0;   // message id
  std::string c;   // channel code
  std::string l;   // history record
  bool o = false;  // the agent's own message
};

// Appends {"i":<i>,"c":"<c>","l":"<l>","o":<0 or 1>} and LF, no blanks, the
// strings escaped by json_escape_lite, so the line never spans two lines. The
// history restore and the maintenance scrub rely on this exact layout; a line
// written before "o" was kept has none.
void append_chan_hist_line(const ChanHistRecord& record, std::string& out);

}  // namespace skarvel
