#pragma once
// The ids file: the message ids the agent answered ("a"), sent in its reply
// turns ("x") and saw posted by its own account ("m"), kept across restarts.
// Read once at start (skarvel/data_dir.h), rewritten whole after every reply
// turn and at every heartbeat.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace skarvel {

// 1000 capped ids, one short line each, stay far below; a larger file is
// refused as the user's, never read.
inline constexpr std::size_t kIdsFileCap = std::size_t{1} << 20;

// Writes "a <id>" lines for answered_ids, then "x <id>" for own_ids, then
// "m <id>" for own_seen_ids, each group in list order and every line ended by
// LF, through the atomic write (mode 0644). Three empty lists give an empty
// file. The lists are not changed; a write that did not land (its one line
// told by the write) is held (platform/held_writes) and tried again at each
// beat and at the stop, as well as by the next save.
void save_id_lists(const std::string& ids_path, const std::vector<int64_t>& answered_ids,
                   const std::vector<int64_t>& own_ids, const std::vector<int64_t>& own_seen_ids);

// save_id_lists of the run's lists, which first take in the ids file when
// it reads cleanly again after a refused read (the disk came, the user
// mended it; platform::read_mended): each list becomes the file's, as
// start-up would have read it, with the run's ids that it lacks added by the
// bounded add of their list. So the user's ids stay, and what the run
// answered in the meantime is never answered again after a restart; a data
// folder that came without it (its root refused before) is made first. While
// the file is not kept away this costs one look-up.
void merge_and_save_id_lists(const std::string& ids_path, std::vector<int64_t>& answered_ids,
                             std::vector<int64_t>& own_ids, std::vector<int64_t>& own_seen_ids);

}  // namespace skarvel
