#pragma once
// The restore of the recent chat history from chan_hist.jsonl at start: one
// JSON object per line, written by the message intake. Only "c" (channel
// code), "l" (the record text), "i" (the message id) and "o" (the agent's own
// message) are read.

#include <cstddef>
#include <string>
#include <string_view>

#include "env/claims/agent_names.h"
#include "skarvel/session_state.h"

namespace skarvel {

// Only the file's last records are kept, so only its end is read: room for
// the last 400 records at 40 KiB each, far longer than chat lines run.
inline constexpr std::size_t chan_hist_tail_cap = std::size_t{16} << 20;

// Reads the file's last chan_hist_tail_cap bytes from its end, line by line
// (LF only; a CR before it is JSON white space), into the session, so its size
// costs nothing: of a longer file, the line that bound cuts and all before it
// are left out.
// A line is skipped unless it parses as a JSON object with a string "c" and a
// string "l"; its integer "i", if any, goes to logged_ids. The history ends
// with the last 64 usable records and logged_ids with the ids of the last 400
// that carry one, in file order. A record is the agent's own when its "o" is
// the integer 1; a line with no "o" (written before it was kept), when its id
// is in own_ids or own_seen_ids, so the ids file is read first. The agent's
// own record is restored under bot_name (when not empty) as the speaker
// before its first ": ", whatever account name it was written under; anyone
// else's as show_speakers_as_now shows it, with bot_name as the persona and
// the account as the session knows it (none yet at the start: the
// session-info that names it reads the history again). Every id
// above its channel's seen id in seen_text is kept in ids_above_seen as
// logged, since the next polls may bring it again; a channel without one is
// primed by its first poll at its newest message and never asks for older
// ones. A missing or unreadable file
// leaves all three empty (a read that fails part-way too: nothing it read is
// taken), and so does a path that is no regular file (one log
// line); a line over 1 MiB is skipped, counted in one log line. The file is
// never changed.
void restore_chan_hist(const std::string& path, RarorSession& session, std::string_view bot_name,
                       std::string_view peers_list = {});

// Someone else's records of the history, each speaker (before the record's
// first ":") as speaker_name shows a name with no id, under every name the
// agent goes by (the persona and the account), with the names of
// `peers_list` (one a line) as the peers' accounts, unless it is told apart
// already: an older build may have kept a name that reads as the agent's,
// and the file keeps no author's id. The agent's own records stay as they
// are, and so does every record read so before under the same names.
void show_speakers_as_now(ChatHistory& history, const env::AgentNames& agent, std::string_view peers_list);

}  // namespace skarvel
