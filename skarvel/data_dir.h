#pragma once
// The agent's data directory, home/.local/share/<name in lower case>, and the
// start-up read of its state files. Start-up never writes a state file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skarvel/settings.h"

namespace skarvel {

// What the session takes over from the state files at start.
struct StateFiles {
  std::string seen_text;               // heartbeat.seen, unparsed
  std::string users_text;              // env/users
  std::vector<int64_t> answered_ids;   // ids "a" lines, no cap while loading
  std::vector<int64_t> own_ids;        // ids "x" lines
  std::vector<int64_t> own_seen_ids;   // ids "m" lines
};

// home + "/.local/share/" + the name with A to Z lowered; nothing else changed.
std::string data_dir_for(std::string_view home_dir, std::string_view bot_name);

// The owner's user id from owner.json text: the first "id" member of a top-level
// object when it is a JSON integer; -1 in every other case.
int64_t parse_owner_id(std::string_view owner_json);

// The heartbeat interval from the NEVO_HEARTBEAT_S text: ASCII blanks trimmed,
// a strict integer above 0; otherwise 60.
double parse_heartbeat_s(std::string_view value);

// Appends the ids of an ids file text to the three lists: per line, the first
// byte picks the list (a, x, m), the bytes from index 2 on must be a strict
// integer; any other line is skipped.
void parse_ids_text(std::string_view text, StateFiles& state);

// The data-directory phase: sets data_dir, owner_id, heartbeat_s and the four
// state-file paths in the settings, creates data_dir/env (0700, with parents;
// a failure is not reported) and reads heartbeat.seen, env/users and ids.
// Each state file is read only within its cap (env/users: the 4000 bytes of
// the turn's copy); a larger one, a path that is no regular file, or one that
// is there but cannot be read starts empty, with one log line, and no writer
// of the run writes over it until it reads cleanly again: its writer then
// merges the run's state into what it holds (merge_and_save_id_lists,
// heartbeat_work, users_list_take_mended). A link at the path is replaced by
// the first rewrite, as every atomic rewrite replaces one.
StateFiles open_data_dir(AgentSettings& settings);

}  // namespace skarvel
