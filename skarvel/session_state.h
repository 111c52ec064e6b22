#pragma once
// RarorSession: everything the agent remembers about its Raror session for the
// life of the process. Kept whole across reconnections but for the link; only
// the id lists (ids file) and the history (chan_hist.jsonl) outlive the process.
// The parts that reply turns reach are module-wide (skarvel/module_globals.h,
// skarvel/deferred_events.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "env/base/chat_record.h"
#include "platform/socketio_client.h"
#include "reply/reaction_gate.h"
#include "skarvel/data_dir.h"
#include "skarvel/ids_above_seen.h"

namespace skarvel {

// Caps of the bounded lists: an add past the cap drops the oldest element,
// one per add, so a list loaded above its cap keeps its size.
inline constexpr std::size_t answered_ids_cap = 400;
inline constexpr std::size_t own_ids_cap = 400;  // trimmed to this after each reply turn
inline constexpr std::size_t own_seen_ids_cap = 200;
inline constexpr std::size_t logged_ids_cap = 400;
inline constexpr std::size_t history_cap = 64;   // entries of all channels together

// The recent chat history, oldest first, as two parallel lists: entry i of one
// always belongs to entry i of the other.
struct ChatHistory {
  std::vector<std::string> codes;          // channel code of each record
  std::vector<base::ChatRecord> records;  // speaker, ": ", message text; the agent's own or not
};

// The bounded add on both lists together.
void history_add(ChatHistory& history, std::string code, base::ChatRecord record);

// Reaction pacing of one channel; the gate that reads it is the reply
// library's.
using reply::ReactionPace;

struct RarorSession {
  platform::SioLink link;       // replaced on every reconnection
  std::string auth_payload;     // {"token":"..."}: the same for every connect
  std::string connect_headers;  // "Origin: <raror_url>\r\n"

  int64_t self_id = -1;
  std::string self_username;
  bool self_is_bot = false;

  std::vector<int64_t> answered_ids;  // "a" lines of the ids file
  std::vector<int64_t> own_ids;       // "x" lines
  std::vector<int64_t> own_seen_ids;  // "m" lines
  std::vector<int64_t> logged_ids;    // ids already in chan_hist.jsonl; never saved
  IdsAboveSeen ids_above_seen;        // every one a poll may bring again; never saved
  ChatHistory history;

  std::string users_text;  // env/users
  std::string seen_text;   // heartbeat.seen as last read or written

  std::string last_reply;
  std::string last_channel;
  std::vector<std::string> resend_queue;  // send-message payloads whose send failed
  // A tag byte ("l" live, "b" caught by heartbeat) followed by JSON; emptied
  // at the end of every cycle of the event loop.
  std::vector<std::string> intake_queue;
  std::vector<ReactionPace> reaction_pace;
  int64_t bot_run = 0;
  // The authors whose user id a heard line has told, at most 64, the one
  // heard last at the end: past that the one heard longest ago is forgotten
  // and told again at its next heard message.
  std::vector<int64_t> told_author_ids;

  int64_t beats_seen = 0;      // beat_counter when the heartbeat work last ran
  int64_t answered_count = 0;  // heartbeat-caught messages taken up for a reply
  std::string chan_hist_path;
};

inline constexpr char intake_live = 'l';
inline constexpr char intake_heartbeat = 'b';

// A session that takes over what start-up read from the state files; every
// other field has its starting value and the link is not connected yet.
RarorSession session_from_state_files(StateFiles state);

}  // namespace skarvel
