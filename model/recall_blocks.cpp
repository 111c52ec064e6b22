#include "model/recall_blocks.h"

#include <map>
#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/base/word_runs.h"
#include "env/base/text_reading.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace model {

namespace {

constexpr std::string_view kDefaultPersona = "Kestel";
// A playbook or the task list past this is refused as corrupt (one log line).
constexpr std::size_t kStoreFileCap = std::size_t{1} << 20;
constexpr std::size_t kNameWordMinBytes = 4;
constexpr std::size_t kBodyWordMinBytes = 5;
constexpr int kNameHitWeight = 4;
constexpr int kRecallMinScore = 3;
constexpr std::size_t kPlaybookMaxBytes = 1100;
constexpr std::size_t kGoalsMaxLines = 5;

std::string store_of(std::string_view bot_name) {
  return orlem::memory_dir(bot_name.empty() ? kDefaultPersona : bot_name);
}

// The words and the body come case folded, so that a plain search is the
// case-insensitive one.
int playbook_score(const std::vector<std::string>& folded_words, std::string_view name,
                   std::string_view folded_body) {
  int name_hits = 0;
  int body_hits = 0;
  for (std::string_view word : folded_words) {
    if (word.size() >= kNameWordMinBytes && base::contains_folded(name, word)) ++name_hits;
    if (word.size() >= kBodyWordMinBytes && folded_body.find(word) != std::string_view::npos) ++body_hits;
  }
  return body_hits + kNameHitWeight * name_hits;
}

// A playbook as read, with the version of the file it was read from.
struct PlaybookCopy {
  platform::FileIdentity identity;
  std::string body;
  std::string folded_body;  // case folded (base::case_folded)
};

// The playbooks of one folder, by file name.
struct Shelf {
  std::string dir;
  std::map<std::string, PlaybookCopy> copies;
};

}  // namespace

void playbook_recall(std::string_view bot_name, std::string_view message, std::string& out) {
  const std::string dir = store_of(bot_name) + "/playbooks";
  (void)platform::make_dirs(dir);  // a failure shows as a failed listing
  // Byte order, so that ties between equal scores always go the same way.
  const std::optional<std::vector<std::string>> names =
      platform::list_directory_sorted(dir, platform::FileLinks::refuse);
  if (!names) return;

  // The folder is listed afresh every time, so an added or removed playbook
  // counts at once; each file's copy stands only while a stat of its name
  // shows the version the copy was read from.
  static Shelf kept;
  Shelf shelf{dir, {}};
  std::vector<std::string> words;
  for (std::string_view word : base::word_runs(message)) words.push_back(base::case_folded(word));
  int best_score = 0;
  const std::string* best_name = nullptr;
  const std::string* best_body = nullptr;
  for (const std::string& name : *names) {
    if (name.size() < 3 || !name.ends_with(".md")) continue;
    const std::string path = dir + "/" + name;
    const auto known = kept.dir == dir ? kept.copies.find(name) : kept.copies.end();
    PlaybookCopy read;
    if (known != kept.copies.end() && platform::still_version(path, known->second.identity)) {
      read = std::move(known->second);
    } else {
      platform::FileVersion version = platform::read_file_if_changed(path, kStoreFileCap, {});
      if (version.file.status != platform::FileRead::ok) continue;
      read.identity = version.identity;
      read.body = std::move(version.file.bytes);
      read.folded_body = base::case_folded(read.body);
    }
    const PlaybookCopy& copy = shelf.copies.emplace(name, std::move(read)).first->second;
    const int score = playbook_score(words, name, copy.folded_body);
    if (score < kRecallMinScore || score <= best_score) continue;
    best_score = score;
    best_name = &name;
    best_body = &copy.body;
  }
  kept = std::move(shelf);  // node-based: the copies stay where they are
  if (best_score == 0) return;

  out += "\nRECALLED PROCEDURAL SKILL PLAYBOOK (";
  out.append(*best_name, 0, best_name->size() - 3);
  out += "):\n";
  out += platform::utf8_head(base::trim_blanks(*best_body), kPlaybookMaxBytes);
  out += '\n';
}

void taskflow_goals_block(std::string_view bot_name, std::string& out) {
  const platform::BoundedFile file = platform::read_file_bounded(store_of(bot_name) + "/taskflow.tsv", kStoreFileCap);
  const std::string& tasks = file.bytes;  // empty unless read
  if (base::trim_blanks(tasks).empty()) return;

  std::string lines;
  std::size_t taken = 0;
  for (std::string_view line : orlem::split_at(tasks, '\n')) {
    if (taken == kGoalsMaxLines) break;
    const std::vector<std::string_view> fields = orlem::split_at(line, '\t');
    if (fields.size() < 4 || fields[1] != "open") continue;
    lines += "  - #";
    lines += fields[0];
    lines += ": ";
    lines += fields[3];
    if (fields.size() > 4 && !fields[4].empty()) {
      lines += " (";
      lines += fields[4];
      lines += ')';
    }
    lines += '\n';
    ++taken;
  }
  if (taken == 0) return;
  out += "\nACTIVE TASKFLOW GOALS (update with task_flow when relevant):\n";
  out += lines;
}

}  // namespace model
