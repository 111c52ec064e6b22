#include "env/core/game_knowledge.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "env/core/catalog_rows.h"
#include "env/core/evidence_rows.h"
#include "env/core/gui_session.h"
#include "env/core/table_fields.h"
#include "env/tmap/run_progress.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_open.h"
#include "platform/files.h"

namespace env {

namespace {

constexpr std::uintmax_t effects_rotate_bytes = 777001;
constexpr int kArchivesInOneSecond = 100;
constexpr int64_t unused_rule_seconds = 1814401;  // more than 21 days
constexpr std::size_t made_field = 5;
constexpr std::string_view unused_reason = "archived: unused";

GameKnowledge knowledge;

// Reads <dir>/<name>.tsv into text; a missing file reads as empty. False when
// a file stands there but is refused or cannot be read: the text stays empty.
bool load_table(const std::string& dir, std::string_view name, std::string& text) {
  const std::string path = dir + "/" + std::string(name) + ".tsv";
  platform::BoundedFile read = platform::read_file_bounded(path, kGameTableMaxBytes);
  if (read.status == platform::FileRead::ok) {
    text = std::move(read.bytes);
    return true;
  }
  return read.status == platform::FileRead::missing && !platform::file_exists(path);
}

void rotate_effects_log(const std::string& dir) {
  const std::string path = dir + "/effects.tsv";
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size < effects_rotate_bytes) return;
  // An archive is never renamed over: a second rotation in the same second,
  // or one after the clock was set back, takes the next free name of that
  // second. With none free the log stays and a later load rotates it.
  const std::string stem = dir + "/effects-" + std::to_string(platform::wall_unix_seconds());
  for (int n = 1; n <= kArchivesInOneSecond; ++n) {
    const std::string archive = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".tsv";
    if (platform::file_exists(archive)) continue;
    platform::rename_to_new(path, archive);
    return;
  }
}

void prune_unused_rules() {
  const int64_t now = platform::wall_unix_seconds();
  std::string kept;
  for_each_row(knowledge.rules, [&](std::string_view row) {
    const int64_t used = leading_number(tab_field(row, made_field));
    if (saturating_sub(now, used) >= unused_rule_seconds) {
      archive_rows(unused_reason, row);
    } else {
      kept.append(row).push_back('\n');
    }
  });
  knowledge.rules = std::move(kept);
}

// The held tables read again. While one is still refused, saves stay held
// and nothing is merged. A table read whole in a version the run did not
// write (the user mended it, a disk came) takes in what memory learned over
// it since the load, and is held no more; one that is gone, or holds the
// run's own last save, stays held, so that a mend landing later still gets
// the learned rows, and they are never added in twice.
void take_mended_tables() {
  struct Held {
    bool& held;
    const char* name;
    std::optional<std::string> mended;
  };
  Held tables[] = {{knowledge.catalog_held, "catalog", {}},
                   {knowledge.lessons_held, "lessons", {}},
                   {knowledge.rules_held, "rules", {}}};
  knowledge.saves_held = false;
  for (Held& table : tables) {
    if (!table.held) continue;
    const std::string path = knowledge.game_dir + "/" + table.name + ".tsv";
    platform::BoundedFile read = platform::read_file_bounded(path, kGameTableMaxBytes);
    knowledge.saves_held = knowledge.saves_held || platform::file_refused(read.status);
    if (read.status == platform::FileRead::ok && !platform::is_run_version(path, read.bytes)) {
      table.mended = std::move(read.bytes);
    }
  }
  if (knowledge.saves_held) return;
  if (tables[0].mended) catalog_merge_rows(*tables[0].mended, knowledge.catalog, knowledge.catalog);
  if (tables[1].mended) {
    evidence_rows_merge(*tables[1].mended, knowledge.lessons, kLessonKeyWidth, knowledge.lessons);
    cap_by_evidence(knowledge.lessons, kLessonKeyWidth, kLessonsCap);
  }
  if (tables[2].mended) {
    evidence_rows_merge(*tables[2].mended, knowledge.rules, kRuleKeyWidth, knowledge.rules);
    cap_by_evidence(knowledge.rules, kRuleKeyWidth, kRulesCap);
  }
  for (Held& table : tables) table.held = table.held && !table.mended;
}

}  // namespace

GameKnowledge& game_knowledge() { return knowledge; }

std::string games_dir(std::string_view bot_name) {
  const std::string home = platform::env_lookup("HOME").value_or("");
  std::string dir = gui_games_dir(home, bot_name);
  platform::make_dirs(dir, 0700);
  return dir;
}

std::string game_dir_name(std::string_view game_name) {
  std::string out;
  for (char c : game_name) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out.push_back(c);
    }
  }
  return out;
}

void game_knowledge_files(std::string_view games_root, std::string_view game_name) {
  knowledge = GameKnowledge{};
  current_numbers().clear();
  knowledge.memory_on = true;
  const std::string name = game_dir_name(game_name);
  // A name of nothing but dropped bytes would put the files in the games folder itself.
  if (games_root.empty() || name.empty()) return;
  knowledge.game_dir = std::string(games_root) + "/" + name;
  platform::make_dirs(knowledge.game_dir, 0700);

  const std::string& dir = knowledge.game_dir;
  const bool catalog_read = load_table(dir, "catalog", knowledge.catalog);
  const bool lessons_read = load_table(dir, "lessons", knowledge.lessons);
  const bool rules_read = load_table(dir, "rules", knowledge.rules);
  knowledge.catalog_held = !catalog_read;
  knowledge.lessons_held = !lessons_read;
  knowledge.rules_held = !rules_read;
  knowledge.saves_held = !(catalog_read && lessons_read && rules_read);
  // An unreadable table keeps the backup of the last load that could read it.
  if (lessons_read) platform::write_file(dir + "/lessons.bak.tsv", knowledge.lessons);
  if (rules_read) platform::write_file(dir + "/rules.bak.tsv", knowledge.rules);
  if (catalog_read) platform::write_file(dir + "/catalog.bak.tsv", knowledge.catalog);
  rotate_effects_log(dir);
  prune_unused_rules();
}

void game_memory_files() {
  if (knowledge.game_dir.empty()) return;
  if (knowledge.catalog_held || knowledge.lessons_held || knowledge.rules_held) take_mended_tables();
  if (knowledge.saves_held) return;
  const std::string& dir = knowledge.game_dir;
  platform::write_file_atomic(dir + "/catalog.tsv", knowledge.catalog);
  platform::write_file_atomic(dir + "/lessons.tsv", knowledge.lessons);
  platform::write_file_atomic(dir + "/rules.tsv", knowledge.rules);
}

void archive_rows(std::string_view reason, std::string_view row) {
  if (knowledge.game_dir.empty()) return;
  std::string line = std::to_string(platform::wall_unix_seconds());
  line.push_back('\t');
  line.append(reason).push_back('\t');
  line.append(row).push_back('\n');
  platform::append_file(knowledge.game_dir + "/archive.tsv", line);
}

}  // namespace env
