#include "skarvel/id_lists.h"

#include <optional>
#include <unordered_set>
#include <utility>

#include "platform/bounded.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "skarvel/data_dir.h"
#include "skarvel/session_state.h"

namespace skarvel {

namespace {

void append_lines(std::string& text, char letter, const std::vector<int64_t>& ids) {
  for (const int64_t id : ids) {
    text.push_back(letter);
    text.push_back(' ');
    text += std::to_string(id);
    text.push_back('\n');
  }
}

// The file's list, then each of the run's ids that it lacks, by the bounded
// add: the list a start-up that read the file would have made of the run's
// adds.
void merge_ids(std::vector<int64_t>& run, std::vector<int64_t> file, std::size_t cap) {
  const std::unordered_set<int64_t> in_file(file.begin(), file.end());
  for (const int64_t id : run) {
    if (!in_file.contains(id)) platform::bounded_add(file, id, cap);
  }
  run = std::move(file);
}

}  // namespace

void save_id_lists(const std::string& ids_path, const std::vector<int64_t>& answered_ids,
                   const std::vector<int64_t>& own_ids, const std::vector<int64_t>& own_seen_ids) {
  std::string text;
  append_lines(text, 'a', answered_ids);
  append_lines(text, 'x', own_ids);
  append_lines(text, 'm', own_seen_ids);
  // Never a half-written file: a failed write leaves the old lists whole, and
  // the lists are held until they land.
  static const platform::HeldKind kind = platform::whole_file_kind(kIdsFileCap);
  (void)platform::write_or_hold(ids_path, text, kind);
}

void merge_and_save_id_lists(const std::string& ids_path, std::vector<int64_t>& answered_ids,
                             std::vector<int64_t>& own_ids, std::vector<int64_t>& own_seen_ids) {
  if (const std::optional<std::string> mended = platform::read_mended(ids_path, kIdsFileCap)) {
    StateFiles file;
    parse_ids_text(*mended, file);
    merge_ids(answered_ids, std::move(file.answered_ids), answered_ids_cap);
    merge_ids(own_ids, std::move(file.own_ids), own_ids_cap);
    merge_ids(own_seen_ids, std::move(file.own_seen_ids), own_seen_ids_cap);
  }
  // A data folder that came without it, after its root was refused, is made.
  if (platform::watched_for_mends(ids_path)) platform::make_folder_of(ids_path);
  save_id_lists(ids_path, answered_ids, own_ids, own_seen_ids);
}

}  // namespace skarvel
