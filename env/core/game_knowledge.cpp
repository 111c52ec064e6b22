#include "env/core/game_knowledge.h"

#include <filesystem>
#include <map>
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
#include "platform/held_writes.h"

namespace env {

namespace {

constexpr std::uintmax_t effects_rotate_bytes = 777001;
constexpr int kArchivesInOneSecond = 100;
constexpr int64_t unused_rule_seconds = 1814401;  // more than 21 days
constexpr std::size_t made_field = 5;
constexpr std::string_view unused_reason = "archived: unused";

GameKnowledge knowledge;

// The three tables, by name, with their text in memory and whether it is held.
struct Table {
  const char* name;
  std::string GameKnowledge::*text;
  bool GameKnowledge::*held;
};
constexpr Table kTables[] = {{"catalog", &GameKnowledge::catalog, &GameKnowledge::catalog_held},
                             {"lessons", &GameKnowledge::lessons, &GameKnowledge::lessons_held},
                             {"rules", &GameKnowledge::rules, &GameKnowledge::rules_held}};

std::string table_path(const std::string& dir, std::string_view name) { return dir + "/" + std::string(name) + ".tsv"; }

// The version of each table file of the current game that the run last read
// or wrote, and of each one held or watched since (a game left while one of
// its tables was refused): the base a later version is merged against, so
// the rows it already holds are never counted again.
std::map<std::string, std::string>& written_tables() {
  static std::map<std::string, std::string> written;
  return written;
}

// The table of the current game that the path names, or nullptr.
const Table* current_table(const std::string& path) {
  if (knowledge.game_dir.empty()) return nullptr;
  for (const Table& table : kTables) {
    if (path == table_path(knowledge.game_dir, table.name)) return &table;
  }
  return nullptr;
}

// `mine` merged into another version of the file (`theirs`), by the table's
// kind, with what the run last read or wrote there as the base: a catalogue
// row by its command, lesson and rule rows by their keys with the counts
// learned since added. Only the current game's tables are held to their caps
// here: the rows a cap lets go are archived in the current game's folder.
std::string merged_table(const std::string& path, std::string_view theirs, std::string_view mine, bool cap) {
  const std::string name = platform::path_name(path);
  const auto base = written_tables().find(path);
  const std::string_view was = base == written_tables().end() ? std::string_view() : std::string_view(base->second);
  std::string out;
  if (name == "catalog.tsv") {
    catalog_merge_rows(theirs, mine, was, out);
  } else {
    const bool lessons = name == "lessons.tsv";
    const std::size_t width = lessons ? kLessonKeyWidth : kRuleKeyWidth;
    evidence_rows_merge(theirs, mine, was, width, out);
    if (cap) cap_by_evidence(out, width, lessons ? kLessonsCap : kRulesCap);
  }
  return out;
}

// A held table written where its file stands, as its save would write it:
// merged into the version there unless that is the base it was made from, or
// as it is where there is none. A game's tables are one save: none is
// written while another of them that is held is still refused, so all of
// them wait for the last one to read. The current game's text in memory is
// the one held, for it may have learned more since it was held.
platform::HeldMerge merge_held_table(const std::string& path, const std::string* now, std::string& held,
                                     std::string& version) {
  const std::string dir = platform::path_folder(path);
  for (const Table& other : kTables) {
    const std::string other_path = table_path(dir, other.name);
    if (other_path == path || platform::held_rows(other_path) == nullptr) continue;
    if (platform::file_refused(platform::read_file_bounded(other_path, kGameTableMaxBytes).status)) {
      return platform::HeldMerge::wait;
    }
  }
  // Memory holds the table only while the current game holds it: a load
  // that tries what an earlier one held has not read it yet.
  const Table* table = current_table(path);
  const bool in_memory = table != nullptr && knowledge.*(table->held);
  const std::string& mine = in_memory ? knowledge.*(table->text) : held;
  const auto base = written_tables().find(path);
  const bool is_base = now != nullptr && base != written_tables().end() && base->second == *now;
  version = now != nullptr && !is_base ? merged_table(path, *now, mine, in_memory) : mine;
  return platform::HeldMerge::write;
}

// The version written holds the table: the current game's memory takes it in.
void held_table_written(const std::string& path, std::string_view version) {
  written_tables()[path] = std::string(version);
  if (const Table* table = current_table(path); table != nullptr && knowledge.*(table->held)) {
    knowledge.*(table->text) = std::string(version);
    knowledge.*(table->held) = false;
    knowledge.saves_held = knowledge.catalog_held || knowledge.lessons_held || knowledge.rules_held;
  }
}

const platform::HeldKind& held_table_kind() {
  static const platform::HeldKind kind{.max_bytes = kGameTableMaxBytes,
                                       .merge = merge_held_table,
                                       .let_go_when_written = true,
                                       .written = held_table_written};
  return kind;
}

// Reads <dir>/<name>.tsv into text; a missing file reads as empty. False when
// the table is held: a file stands there but is refused or cannot be read
// (the text is then what an earlier load held for it and learned, else
// empty, and it is held from now on), or what an earlier load held for it,
// with the game's other tables, still waits for one of them (the text is
// then the held one).
bool load_table(const std::string& dir, std::string_view name, std::string& text) {
  const std::string path = table_path(dir, name);
  platform::write_held(path);  // what an earlier load held for it goes in first
  if (const std::string* held = platform::held_rows(path)) {
    text = *held;
    return false;
  }
  platform::BoundedFile read = platform::read_file_bounded(path, kGameTableMaxBytes);
  if (read.status == platform::FileRead::ok || read.status == platform::FileRead::missing) {
    text = std::move(read.bytes);
    written_tables()[path] = text;
    return true;
  }
  // Only what this load learns is held: no version the run read is its base.
  written_tables().erase(path);
  text.clear();
  platform::hold_rows(path, held_table_kind());
  return false;
}

// Whether the table's file cannot take a save now: it was refused once in
// the run and is refused again. A version there that the run did not write
// (the user mended it, a disk came back) is merged into memory first.
bool refused_at_save(const Table& table) {
  const std::string path = table_path(knowledge.game_dir, table.name);
  if (!platform::watched_for_mends(path)) return false;
  platform::BoundedFile read = platform::read_file_bounded(path, kGameTableMaxBytes);
  if (platform::file_refused(read.status)) return true;
  std::string& text = knowledge.*(table.text);
  if (read.status == platform::FileRead::ok && !platform::is_run_version(path, read.bytes)) {
    text = merged_table(path, read.bytes, text, true);
    written_tables()[path] = read.bytes;
  }
  return false;
}

// The whole save held: each table's text under its path, tried now (once
// the last refused one reads, all of them are written).
void hold_all_tables() {
  for (const Table& table : kTables) {
    knowledge.*(table.held) = true;
    platform::hold_rows(table_path(knowledge.game_dir, table.name), held_table_kind()) = knowledge.*(table.text);
  }
  knowledge.saves_held = true;
  for (const Table& table : kTables) platform::write_held(table_path(knowledge.game_dir, table.name));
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
  // Only a held table's base outlives its game: the next load reads afresh.
  std::erase_if(written_tables(), [](const auto& entry) { return platform::held_rows(entry.first) == nullptr; });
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
  bool held = knowledge.saves_held;
  for (const Table& table : kTables) held = refused_at_save(table) || held;
  if (held) {
    hold_all_tables();
    return;
  }
  for (const Table& table : kTables) {
    const std::string path = table_path(knowledge.game_dir, table.name);
    const std::string& text = knowledge.*(table.text);
    if (platform::write_file_atomic(path, text)) {
      written_tables()[path] = text;
    } else {
      // A write that did not land (a full disk) is the save held, as a refusal is.
      hold_all_tables();
      return;
    }
  }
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
