#include "skarvel/id_lists.h"

#include "platform/files.h"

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

}  // namespace

void save_id_lists(const std::string& ids_path, const std::vector<int64_t>& answered_ids,
                   const std::vector<int64_t>& own_ids, const std::vector<int64_t>& own_seen_ids) {
  std::string text;
  append_lines(text, 'a', answered_ids);
  append_lines(text, 'x', own_ids);
  append_lines(text, 'm', own_seen_ids);
  // Never a half-written file: a failed write leaves the old lists whole.
  (void)platform::write_file_atomic(ids_path, text, 0644);
}

}  // namespace skarvel
