/*
 * Turns one intake item's parsed JSON into a ChatMessage, and turns a message into its history
 * record and its chan_hist.jsonl line. decode_chat_message requires the string channel code and
 * the integer id, integer user_id and string content, and returns nothing without them. Optional
 * members are kept only when they have their own JSON kind. history_record cuts the rendered text
 * and then blanks control bytes, and append_chan_hist_line escapes that record into one JSON line.
 */
#include "skarvel/chat_message.h"

#include "env/base/json_escape.h"
#include "platform/utf8.h"
#include "skarvel/session/message_render.h"

namespace skarvel {
namespace {

using platform::JsonKind;
using platform::JsonValue;

// Gives nothing only when "replyContext" is absent or is not an object. Each member is read on its
// own, so a username of 7 is left empty while user_id and content are still kept.
std::optional<ReplyContext> read_reply_context(const JsonValue& message) {
  const JsonValue* context = platform::json_member_of(message, "replyContext", JsonKind::object);
  if (context == nullptr) return std::nullopt;
  ReplyContext out;
  out.user_id = platform::json_int_member(*context, "user_id");
  out.username = platform::json_string_member(*context, "username");
  out.content = platform::json_string_member(*context, "content");
  return out;
}

// Each byte below 0x20 becomes one blank, so the length never changes. Bytes 0x20 and above pass
// as they are, which leaves every UTF-8 sequence whole. For example "a\rb" becomes "a b", and
// "a\nb" keeps its LF only when keep_lf_and_tab is set.
void append_blanked(std::string_view text, bool keep_lf_and_tab, std::string& out) {
  for (char c : text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise compare as
    // negative and be blanked.
    const bool control = static_cast<unsigned char>(c) < 0x20;
    const bool kept = keep_lf_and_tab && (c == '\n' || c == '\t');
    out.push_back(control && !kept ? ' ' : c);
  }
}

}  // namespace

std::optional<ChatMessage> decode_chat_message(char tag, const JsonValue& root) {
  const std::optional<std::string> channel_code = platform::json_string_member(root, "channelCode");
  const JsonValue* message = platform::json_member_of(root, "message", JsonKind::object);
  if (!channel_code || message == nullptr) return std::nullopt;
  const std::optional<int64_t> id = platform::json_int_member(*message, "id");
  const std::optional<int64_t> user_id = platform::json_int_member(*message, "user_id");
  std::optional<std::string> content = platform::json_string_member(*message, "content");
  if (!id || !user_id || !content) return std::nullopt;

  ChatMessage out;
  out.channel_code = *channel_code;
  out.id = *id;
  out.user_id = *user_id;
  out.content = std::move(*content);
  out.username = platform::json_string_member(*message, "username");
  // An empty username string stays the speaker; "user" is used only when the member is absent or
  // is not a string.
  out.speaker = out.username.value_or("user");
  const JsonValue* bot = platform::json_member_of(*message, "bot", JsonKind::boolean);
  // A string "true" or the number 1 leaves bot false.
  out.bot = bot != nullptr && bot->boolean;
  out.reply_to = platform::json_int_member(*message, "reply_to");
  out.reply_context = read_reply_context(*message);
  std::string controls;  // the intake has no use for them
  message_to_text(*message, out.id, out.rendered_text, &controls);
  // Only 'b' means heartbeat; any other tag byte is live.
  out.arrival = tag == 'b' ? Arrival::caught_by_heartbeat : Arrival::live;
  return out;
}

std::string history_record(std::string_view speaker, std::string_view rendered_text) {
  std::string record;
  append_blanked(speaker, false, record);
  record.append(": ");
  // The cut comes before the blanking, which is safe because blanking swaps one byte for one byte.
  append_blanked(platform::utf8_head(rendered_text, kHistoryTextMaxBytes), true, record);
  return record;
}

void append_chan_hist_line(const ChanHistRecord& record, std::string& out) {
  // Nothing in this layout may change, because readers match these exact bytes, including the
  // trailing ,"o":1} of the agent's own lines.
  out.append("{\"i\":").append(std::to_string(record.i)).append(",\"c\":\"");
  base::json_escape_lite(record.c, out);
  out.append("\",\"l\":\"");
  base::json_escape_lite(record.l, out);
  out.append(record.o ? "\",\"o\":1}\n" : "\",\"o\":0}\n");
}

}  // namespace skarvel
