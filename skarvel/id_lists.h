#pragma once
// The ids file: the message ids the agent answered ("a"), sent in its reply
// turns ("x") and saw posted by its own account ("m"), kept across restarts.
// Read once at start (skarvel/data_dir.h), rewritten whole after every reply
// turn and at every heartbeat.

#include <cstdint>
#include <string>
#include <vector>

namespace skarvel {

// Writes "a <id>" lines for answered_ids, then "x <id>" for own_ids, then
// "m <id>" for own_seen_ids, each group in list order and every line ended by
// LF, through the atomic write (mode 0644). Three empty lists give an empty
// file. The lists are not changed; a failed write is not reported, and the
// next save writes them again.
void save_id_lists(const std::string& ids_path, const std::vector<int64_t>& answered_ids,
                   const std::vector<int64_t>& own_ids, const std::vector<int64_t>& own_seen_ids);

}  // namespace skarvel
