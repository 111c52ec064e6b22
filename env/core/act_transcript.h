#pragma once
// A run's transcript and its readings for the reply turn that ran the game:
// the commands it sent, the game's lines, and each different command with how
// often it went out. The transcript is the run's own entries, so a command is
// what the run sent, never a line of text that a game's reply can shape; its
// text is "> " and the command, a line feed, the reply and a line feed for
// each entry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace env {

// One entry: the command the run sent (or, in a run that sent none, the one it
// refused) and what came back, as the transcript cuts it.
struct TranscriptEntry {
  std::string command;
  std::string reply;

  bool operator==(const TranscriptEntry&) const = default;
};

using RunTranscript = std::vector<TranscriptEntry>;

// The byte that ends each item of a distinct-command list.
inline constexpr char kActItemEnd = '\x1F';

// Appends "> ", the command, LF, the reply and LF for each entry. A line of a
// reply that begins with '>' is written behind one blank, so that a line of
// the text that begins "> " is always a command the run sent.
void append_transcript_text(const RunTranscript& transcript, std::string& out);

// The text of the transcript's end in at most max_bytes, starting at an
// entry's command line: the newest entries whose text fits, and before them
// the entry cut to the room left, which keeps its command line and "..." and
// the end of its reply's text (at a UTF-8 boundary), unless its command line
// with "..." and the line feeds leaves no room for a byte of it.
std::string transcript_tail_text(const RunTranscript& transcript, std::size_t max_bytes);

// Appends the first commands, trimmed, "; " between them, while `counter`
// (the caller starts it at 0) is below 7; each command appended adds 1 to it.
// An empty command still counts.
void act_sent_commands(const RunTranscript& transcript, int64_t& counter, std::string& out);

// Appends every non-empty line of the replies, as it stands, each followed by
// LF.
void act_reply_lines(const RunTranscript& transcript, std::string& out);

// Appends each command (trimmed) not yet listed (A-Z folded, equal lengths; an
// empty command never matches) and kActItemEnd, in order of first appearance,
// while the list is shorter than 377 bytes.
void act_distinct_commands(const RunTranscript& transcript, std::string& list);

// Adds to `count` the entries whose trimmed command equals, byte for byte, the
// list's bytes from item_start to item_end (start <= end <= list size).
void act_command_match(const RunTranscript& transcript, std::string_view list, std::size_t item_start,
                       std::size_t item_end, int64_t& count);

}  // namespace env
