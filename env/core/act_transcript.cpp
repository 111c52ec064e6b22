/*
 * Renders and reads a run's transcript. entry_text writes each entry as a "> " command line, then
 * the reply, with every reply line that begins with '>' pushed behind a blank.
 * transcript_tail_text walks the entries newest first, keeps those that fit and cuts the next
 * older one to the room left. The act_ functions read the transcript: a capped, "; "-joined
 * command list, the non-empty reply lines, a distinct-command list ended by kActItemEnd, and
 * counts for one item given by offsets into that list.
 */
#include "env/core/act_transcript.h"

#include "env/base/ascii.h"
#include "platform/fatal.h"
#include "platform/utf8.h"

namespace env {

namespace {

// The counter belongs to the caller, so several calls share one cap of 7.
constexpr int64_t kSentCommandsMax = 7;
constexpr std::size_t kDistinctListBytes = 377;
constexpr std::string_view kCutMark = "...";

bool listed(std::string_view list, std::string_view command) {
  if (command.empty()) return false;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(kActItemEnd, start);
    if (end == std::string_view::npos) end = list.size();
    if (base::equals_ci(list.substr(start, end - start), command)) return true;
    // Skips the end byte; the last item is read even if no end byte closes it.
    start = end + 1;
  }
  return false;
}

// Trimming makes " look " and "look" one command for listing and counting.
std::string_view command_of(const TranscriptEntry& entry) { return base::trim_blanks(entry.command); }

void append_command_line(const TranscriptEntry& entry, std::string& out) {
  out += "> ";
  out += entry.command;
  out += '\n';
}

// The reply with a blank before each line that begins with '>'.
void append_reply_text(std::string_view reply, std::string& out) {
  bool line_start = true;
  for (const char c : reply) {
    // Example: the reply "A\n> x" is written as "A\n > x".
    if (line_start && c == '>') out += ' ';
    out += c;
    line_start = c == '\n';
  }
}

std::string entry_text(const TranscriptEntry& entry) {
  std::string text;
  append_command_line(entry, text);
  append_reply_text(entry.reply, text);
  text += '\n';
  return text;
}

// The entry in `room` bytes: its command line, the mark and the end of its
// reply's text; nothing when no byte of the reply would fit.
void append_cut_entry(const TranscriptEntry& entry, std::size_t room, std::string& out) {
  std::string text;
  append_command_line(entry, text);
  text += kCutMark;
  // The room must hold the command line, "...", at least one reply byte and the final line feed.
  // In the test, "> look\n..." is 10 bytes: a room of 11 returns nothing, and a room of 12 keeps
  // one byte of the reply's end.
  if (text.size() + 1 >= room) return;
  std::string reply;
  append_reply_text(entry.reply, reply);
  // utf8_tail takes at most this many bytes from the end at a UTF-8 boundary, so it may give
  // fewer.
  text += platform::utf8_tail(reply, room - 1 - text.size());
  text += '\n';
  out += text;
}

}  // namespace

void append_transcript_text(const RunTranscript& transcript, std::string& out) {
  for (const TranscriptEntry& entry : transcript) out += entry_text(entry);
}

std::string transcript_tail_text(const RunTranscript& transcript, std::size_t max_bytes) {
  std::vector<std::string> whole;  // the texts of the entries that fit, newest first
  std::size_t used = 0;
  std::size_t next = transcript.size();
  for (; next > 0; --next) {
    std::string text = entry_text(transcript[next - 1]);
    // Stops at the first entry that does not fit, so the tail stays contiguous even when an older,
    // shorter entry would fit.
    if (used + text.size() > max_bytes) break;
    used += text.size();
    whole.push_back(std::move(text));
  }
  std::string out;
  // used never exceeds max_bytes, so the room left cannot wrap.
  if (next > 0) append_cut_entry(transcript[next - 1], max_bytes - used, out);
  // The entries were gathered newest first; reversing restores transcript order after the cut
  // entry.
  for (auto text = whole.rbegin(); text != whole.rend(); ++text) out += *text;
  return out;
}

void act_sent_commands(const RunTranscript& transcript, int64_t& counter, std::string& out) {
  for (const TranscriptEntry& entry : transcript) {
    // Checked before each append, so a counter already at 7 or more adds nothing.
    if (counter >= kSentCommandsMax) return;
    // The separator depends on the counter, not on `out`, so a caller starting at 6 with "x" gets
    // "x; go".
    if (counter > 0) out += "; ";
    out += command_of(entry);
    ++counter;
  }
}

void act_reply_lines(const RunTranscript& transcript, std::string& out) {
  for (const TranscriptEntry& entry : transcript) {
    std::string_view reply = entry.reply;
    while (!reply.empty()) {
      const std::size_t end = reply.find('\n');
      const std::string_view line = reply.substr(0, end);
      // Empty lines are skipped, but a CR before the LF stays part of its line.
      if (!line.empty()) out.append(line).push_back('\n');
      if (end == std::string_view::npos) break;
      reply.remove_prefix(end + 1);
    }
  }
}

void act_distinct_commands(const RunTranscript& transcript, std::string& list) {
  for (const TranscriptEntry& entry : transcript) {
    const std::string_view command = command_of(entry);
    // The size is checked before adding, so the last item added can carry the list past 377 bytes,
    // for example to 380.
    if (list.size() >= kDistinctListBytes || listed(list, command)) continue;
    list += command;
    list += kActItemEnd;
  }
}

void act_command_match(const RunTranscript& transcript, std::string_view list, std::size_t item_start,
                       std::size_t item_end, int64_t& count) {
  // Guards the offsets before substr, since a caller passes them raw.
  platform::check(item_start <= item_end && item_end <= list.size(), "act_command_match: item outside its list");
  const std::string_view item = list.substr(item_start, item_end - item_start);
  for (const TranscriptEntry& entry : transcript) {
    // This match is exact, unlike listed's case-insensitive one, so "LOOK" is listed under "look"
    // but not counted with it.
    if (command_of(entry) == item) ++count;
  }
}

}  // namespace env
