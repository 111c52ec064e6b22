#pragma once
// Delivering one reply to a chat channel: a short one as one plain message, a
// long one as one message of embed cards (bot accounts only) or as several
// plain messages, cut so that no Markdown code fence stays open across a cut.
// Every send goes through send_message_retry, so a lost link loses nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socketio_client.h"

namespace skarvel {

// Longest reply sent as one plain message, and as one message of cards.
inline constexpr std::size_t plain_reply_max_bytes = 1950;
inline constexpr std::size_t embed_reply_max_bytes = 5900;
// Limits handed to split_reply_fences: every card, every chunk is shorter.
inline constexpr std::size_t embed_card_limit = 3950;
inline constexpr std::size_t reply_chunk_limit = 1900;
// Pause between two chunks of one reply (none after the last).
inline constexpr int64_t reply_chunk_pause_ms = 250;
// What one reply delivers at most. A model answer can be any length; one of a
// MiB went out as hundreds of messages, the session deaf all the while. A
// longer reply is cut at a character boundary to its first reply_max_bytes,
// and every chunk of what is kept goes out.
inline constexpr std::size_t reply_max_bytes = 19000;

// Replaces the list's contents with the pieces of the text, in order, each
// shorter than `limit` and trimmed of ASCII blanks. A piece is cut after its
// last line break where it has one, else at a character boundary; a code fence
// open at a cut is closed ("```" on a line of its own) and opened again at the
// start of the next piece with its language word (at most 16 bytes). A fence
// left open at the end of the text stays open. An empty text gives no pieces.
void split_reply_fences(std::string_view text, std::size_t limit, std::vector<std::string>& pieces);

// The send-message payloads, compact JSON written by hand with every text
// through json_escape_lite:
//   plain       {"code":C,"content":T,"replyTo":N}
//   embed cards {"code":C,"content":"","embeds":[{"description":D},...],"replyTo":N}
//   chunk       {"code":C,"content":T} (the first chunk of a reply is a plain payload)
std::string plain_reply_payload(std::string_view channel_code, int64_t reply_to, std::string_view text);
std::string embed_reply_payload(std::string_view channel_code, int64_t reply_to,
                                const std::vector<std::string>& cards);
std::string chunk_reply_payload(std::string_view channel_code, std::string_view chunk);

// One reply as it goes out: its payloads in sending order (a pause between
// two of them when there are several) and the log line written after them;
// for a reply cut to what one reply may deliver, a line that says so.
struct ReplyFrames {
  std::vector<std::string> payloads;
  std::string log_line;
  std::string cut_line;
};

// The form by the reply's byte count: plain up to plain_reply_max_bytes; else
// embed cards when the agent's own account is a bot and the text is at most
// embed_reply_max_bytes; else chunks of at most its first reply_max_bytes.
// The log line gives the reply's own length.
ReplyFrames reply_frames(std::string_view channel_code, int64_t reply_to, std::string_view text, bool self_is_bot,
                         std::string_view persona_name, std::string_view user_name);

// Sends the reply to the message `reply_to` in the channel: each payload
// through send_message_retry (a failed one waits in resend_queue), chunks
// reply_chunk_pause_ms apart, then the cut line when there is one and the log
// line, whether or not the sends went out. The names are only for the log
// lines.
void send_reply(platform::SioLink& link, std::vector<std::string>& resend_queue, std::string_view channel_code,
                int64_t reply_to, std::string_view text, bool self_is_bot, std::string_view persona_name,
                std::string_view user_name);

}  // namespace skarvel
