/*
 * Turns one reply text into send-message payloads and sends them. reply_frames chooses the form by
 * byte count: one plain payload, one payload of embed cards, or plain chunks of the first
 * reply_max_bytes. The last two forms are cut by split_reply_fences. It finds each cut with
 * segment_end and uses track_fences to know whether a code fence is open there. send_reply then
 * sends the payloads in order through send_message_retry, pausing between them, and writes the log
 * lines.
 */
#include "skarvel/reply_delivery.h"

#include <algorithm>

#include "env/base/ascii.h"
#include "env/base/json_escape.h"
#include "env/base/log_text.h"
#include "platform/clock.h"
#include "platform/output.h"
#include "platform/utf8.h"
#include "skarvel/session/message_retry.h"

namespace skarvel {

namespace {

constexpr std::string_view fence_mark = "```";
constexpr std::size_t fence_language_max_bytes = 16;
// Room kept free in each piece for the closing fence (and, in a piece that
// does not reopen a fence, a little more).
constexpr std::size_t reopening_reserve = 6;
constexpr std::size_t plain_reserve = 10;

bool is_continuation(char c) { return platform::is_continuation_byte(static_cast<unsigned char>(c)); }

struct FenceState {
  bool open = false;
  std::string language;
};

// Toggles the fence state once for each trimmed line that begins with the mark, so any such line
// closes an open fence whatever follows the mark. On an opening line, the rest is trimmed and cut
// by utf8_head to at most 16 bytes, and that becomes the language word.
void track_fences(std::string_view segment, FenceState& fence) {
  std::size_t start = 0;
  while (start < segment.size()) {
    std::size_t end = segment.find('\n', start);
    if (end == std::string_view::npos) end = segment.size();
    const std::string_view line = base::trim_blanks(segment.substr(start, end - start));
    start = end + 1;
    if (line.size() < fence_mark.size() || !line.starts_with(fence_mark)) continue;
    if (fence.open) {
      fence.open = false;
      fence.language.clear();
    } else {
      fence.open = true;
      fence.language.assign(platform::utf8_head(base::trim_blanks(line.substr(fence_mark.size())), fence_language_max_bytes));
    }
  }
}

// Where the piece that starts at `pos` ends, given the bytes its start takes.
std::size_t segment_end(std::string_view text, std::size_t pos, std::size_t window, std::size_t prefix) {
  std::size_t scan = pos;
  std::size_t last_newline = std::string_view::npos;
  // The scan takes at most window minus prefix bytes and remembers the last line feed among them.
  while (scan < text.size() && (scan - pos) + prefix < window) {
    if (text[scan] == '\n') last_newline = scan;
    ++scan;
  }
  std::size_t end = scan;
  // The piece ends after that line feed only when text remains past the scan and the feed is not
  // at pos itself. Example: with 40-byte lines and window 3940 from 0, the last feed in range is
  // at 3919, so the piece is bytes 0 to 3919.
  if (scan < text.size() && last_newline != std::string_view::npos && last_newline > pos) end = last_newline + 1;
  // This happens when the prefix fills the whole window, so nothing was scanned; the window alone
  // then bounds the piece.
  if (end == pos) end = std::min(pos + window, text.size());
  const std::size_t unmoved = end;
  while (end < text.size() && end > pos && is_continuation(text[end])) --end;
  // Only bytes that are no text at all can leave nothing before the cut; cut
  // them anyway, so every piece moves the read position on.
  if (end == pos) end = unmoved;
  return end;
}

std::string text_member(std::string_view name, std::string_view value) {
  std::string member = "\"";
  member += name;
  member += "\":\"";
  base::json_escape_lite(value, member);
  member += '"';
  return member;
}

std::string form_line(std::string_view persona_name, std::string_view user_name, std::string_view channel_code) {
  return std::string(persona_name) + " replied to " + base::log_safe(user_name) + " in #" + base::log_safe(channel_code);
}

}  // namespace

void split_reply_fences(std::string_view text, std::size_t limit, std::vector<std::string>& pieces) {
  pieces.clear();
  FenceState fence;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::string piece;
    if (fence.open) {
      piece.append(fence_mark);
      piece.append(fence.language);
      piece.push_back('\n');
    }
    // The reserve leaves room for the closing line feed and mark added below. A reopened piece
    // with a 16-byte language has a 20-byte header, and its window is 1894 for limit 1900. That
    // allows at most 1874 text bytes, so the piece is at most 20 + 1874 + 4 = 1898 bytes.
    const std::size_t reserve = fence.open ? reopening_reserve : plain_reserve;
    // Every piece takes at least one byte, whatever the limit.
    const std::size_t window = limit > reserve ? limit - reserve : 1;
    const std::size_t end = segment_end(text, pos, window, piece.size());
    const std::string_view segment = text.substr(pos, end - pos);
    // The fence state is updated over this segment before the closing decision, so a fence opened
    // inside the segment is also closed at the cut.
    track_fences(segment, fence);
    piece.append(segment);
    if (end < text.size() && fence.open) {
      if (!piece.empty() && piece.back() != '\n') piece.push_back('\n');
      piece.append(fence_mark);
    }
    pieces.emplace_back(base::trim_blanks(piece));
    pos = end;
    while (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

std::string plain_reply_payload(std::string_view channel_code, int64_t reply_to, std::string_view text) {
  return "{" + text_member("code", channel_code) + "," + text_member("content", text) +
         ",\"replyTo\":" + std::to_string(reply_to) + "}";
}

std::string embed_reply_payload(std::string_view channel_code, int64_t reply_to,
                                const std::vector<std::string>& cards) {
  std::string payload = "{" + text_member("code", channel_code) + ",\"content\":\"\",\"embeds\":[";
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i > 0) payload += ',';
    payload += "{" + text_member("description", cards[i]) + "}";
  }
  payload += "],\"replyTo\":" + std::to_string(reply_to) + "}";
  return payload;
}

std::string chunk_reply_payload(std::string_view channel_code, std::string_view chunk) {
  return "{" + text_member("code", channel_code) + "," + text_member("content", chunk) + "}";
}

ReplyFrames reply_frames(std::string_view channel_code, int64_t reply_to, std::string_view text, bool self_is_bot,
                         std::string_view persona_name, std::string_view user_name) {
  ReplyFrames frames;
  const std::string length = std::to_string(text.size());
  const std::string line = form_line(persona_name, user_name, channel_code);
  if (text.size() <= plain_reply_max_bytes) {
    frames.payloads.push_back(plain_reply_payload(channel_code, reply_to, text));
    frames.log_line = line + " (len=" + length + ")";
    return frames;
  }
  std::vector<std::string> pieces;
  if (self_is_bot && text.size() <= embed_reply_max_bytes) {
    split_reply_fences(text, embed_card_limit, pieces);
    frames.payloads.push_back(embed_reply_payload(channel_code, reply_to, pieces));
    frames.log_line =
        line + " via single embed msg (len=" + length + ", cards=" + std::to_string(pieces.size()) + ")";
    return frames;
  }
  // utf8_head keeps only whole characters: 1 MiB of three-byte characters keeps 18,999 bytes,
  // which is 6,333 characters.
  const std::string_view kept = platform::utf8_head(text, reply_max_bytes);
  split_reply_fences(kept, reply_chunk_limit, pieces);
  if (kept.size() < text.size()) {
    frames.cut_line = line + ": the reply of " + length + " bytes was cut to its first " +
                      std::to_string(kept.size()) + " bytes";
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Only the first chunk carries replyTo; the rest go as chunk payloads without it.
    frames.payloads.push_back(i == 0 ? plain_reply_payload(channel_code, reply_to, pieces[i])
                                     : chunk_reply_payload(channel_code, pieces[i]));
  }
  frames.log_line = line + " (len=" + length + ", chunks=" + std::to_string(pieces.size()) +
                    ", bot=" + (self_is_bot ? "true" : "false") + ")";
  return frames;
}

void send_reply(platform::SioLink& link, std::vector<std::string>& resend_queue, std::string_view channel_code,
                int64_t reply_to, std::string_view text, bool self_is_bot, std::string_view persona_name,
                std::string_view user_name) {
  const ReplyFrames frames = reply_frames(channel_code, reply_to, text, self_is_bot, persona_name, user_name);
  for (std::size_t i = 0; i < frames.payloads.size(); ++i) {
    // Pauses before every payload except the first, so n payloads take n-1 pauses.
    if (i > 0) platform::sleep_millis(reply_chunk_pause_ms);
    send_message_retry(link, resend_queue, frames.payloads[i], persona_name, user_name);
  }
  if (!frames.cut_line.empty()) platform::log_line(frames.cut_line);
  platform::log_line(frames.log_line);
}

}  // namespace skarvel
