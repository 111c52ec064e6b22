#include "model/persona_notes.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "model/chat_client.h"
#include "model/memory_judge.h"
#include "orlem/store/fact_sentence.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/file_open.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/output.h"
#include "platform/utf8.h"

namespace model {

namespace {

constexpr std::string_view kNotesFile = "/personas.tsv";
constexpr std::size_t kNoteMaxBytes = 220;
constexpr std::size_t kMessageMaxBytes = 197;
constexpr std::size_t kOtherRowsKept = 128;
constexpr unsigned kFileMode = 0644;

constexpr std::string_view kProfilerSystem =
    "You are a style profiler, NOT a chat participant. Do NOT answer or reply to the user's message. Output ONE "
    "concise imperative style note (max 19 words, e.g. 'Stay sharp and direct with dry humor and concise technical "
    "clarity.') describing ONLY the communication tone, humor style, and pacing to use with this user. Never include "
    "numbers, quotes, commands, apps, games, or the bot's name. Reply NONE if no update is needed.";
constexpr std::string_view kProfilerTemperature = "0.1";

constexpr std::string_view kStyleRequests[] = {
    "talk to me", "be more ", "act like", "personality", "my vibe", "call me ", "sarcastic", "roast me", "more casual",
    "more formal",
};

// The user as a row key: a byte below 0x20 becomes a blank before the trim,
// so a name from the chat server never splits a row or starts another.
std::string user_key(std::string_view user) { return std::string(base::trim_blanks(base::log_safe(user))); }

std::string notes_path(std::string_view store_dir) { return std::string(store_dir) + std::string(kNotesFile); }

struct Row {
  std::string_view line;
  std::vector<std::string_view> fields;
};

// The rows of the file that readers count: three fields or more.
std::vector<Row> rows_of(std::string_view content) {
  std::vector<Row> rows;
  for (std::string_view line : orlem::split_at(content, '\n')) {
    std::vector<std::string_view> fields = orlem::split_at(line, '\t');
    if (fields.size() >= 3) rows.push_back({line, std::move(fields)});
  }
  return rows;
}

bool row_of(const Row& row, std::string_view key) { return base::equals_ci(base::trim_blanks(row.fields[0]), key); }

// Strips blanks, tabs, CRs and both kinds of quote, but keeps line feeds, so
// that an answer of two lines still fails the sentence check.
std::string_view trim_answer(std::string_view answer) {
  const auto strip = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '"' || c == '\''; };
  while (!answer.empty() && strip(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && strip(answer.back())) answer.remove_suffix(1);
  return answer;
}

bool profiler_turn(int64_t turn) { return turn == 1 || turn == 3 || turn % 7 == 0; }

// The user's note and turn from the file's rows, as persona_note_read gives them.
bool note_in(const std::vector<Row>& rows, std::string_view key, std::string& note, int64_t& turn) {
  for (const Row& row : rows) {
    if (!row_of(row, key)) continue;
    note += orlem::tsv_unescape(row.fields[1]);
    const std::optional<int64_t> count = platform::parse_int64(base::trim_blanks(row.fields[2]));
    if (count && *count > 0) turn = *count;
    return !note.empty();
  }
  return false;
}

// One version of a notes file: how it read, its bytes and the rows in them.
struct NotesCopy {
  platform::FileRead status = platform::FileRead::missing;
  std::string bytes;
  std::vector<Row> rows;  // views into bytes
};

// The rows the run wrote since a read of a notes file was refused, by the
// file's path, each with its line feed. While the file is refused they are
// only kept; after that they go into every version of it the run writes,
// until one is read whole that the run did not write itself (the user's mend,
// a disk that came): merged into that one by user, they are let go once
// written. So a note made around a mend that removes the file and writes it
// again is not lost.
std::map<std::string, std::string>& held_notes() {
  static std::map<std::string, std::string> held;
  return held;
}

// The notes as the file holds them now: the kept copy while the file is still
// the version it was made from, else read afresh. Valid until the next call.
const NotesCopy& current_notes(std::string_view store_dir) {
  static platform::KeptFile<NotesCopy> kept;
  const std::string path = notes_path(store_dir);
  kept.refresh(path, kPersonaNotesFileBytes, platform::FileLinks::refuse,
               [](platform::BoundedFile& file, NotesCopy& notes) {
                 notes.status = file.status;
                 notes.bytes = std::move(file.bytes);
                 notes.rows = rows_of(notes.bytes);
                 return true;
               });
  if (platform::file_refused(kept.copy.status)) held_notes().try_emplace(path);
  return kept.copy;
}

// The notes to rewrite: the file's rows, with the held rows in place of the
// users' rows they name and after the others. The rows point into the file's
// copy and the held rows, which stay as they are until the rewrite is done.
struct NotesToWrite {
  std::vector<Row> rows;
  bool holding = false;
  bool let_go = false;  // the held rows went into a version the run did not write
};

NotesToWrite notes_to_write(const std::string& path, const NotesCopy& file) {
  NotesToWrite notes;
  const auto held = held_notes().find(path);
  notes.holding = held != held_notes().end();
  if (!notes.holding) {
    notes.rows = file.rows;
    return notes;
  }
  const std::vector<Row> held_rows = rows_of(held->second);
  for (const Row& row : file.rows) {
    bool newer = false;
    for (const Row& mine : held_rows) newer = newer || row_of(row, base::trim_blanks(mine.fields[0]));
    if (!newer) notes.rows.push_back(row);
  }
  notes.rows.insert(notes.rows.end(), held_rows.begin(), held_rows.end());
  notes.let_go = file.status == platform::FileRead::ok && !platform::is_run_version(path, file.bytes);
  return notes;
}

}  // namespace

bool persona_note_read(std::string_view store_dir, std::string_view user, std::string& note, int64_t& turn) {
  const std::string key = user_key(user);
  if (store_dir.empty() || key.empty()) return false;
  const NotesCopy& notes = current_notes(store_dir);
  return notes.status == platform::FileRead::ok && note_in(notes.rows, key, note, turn);
}

bool is_style_request(std::string_view message) { return base::contains_any_ci(message, kStyleRequests); }

void save_style_note(std::string_view store_dir, std::string_view user, std::string_view note, int64_t turn) {
  const std::string key = user_key(user);
  note = base::trim_blanks(note);
  if (store_dir.empty() || key.empty() || note.empty()) return;
  const std::string path = notes_path(store_dir);
  const NotesCopy& old = current_notes(store_dir);
  // Rows that could not be read would be lost by the rewrite: only the held
  // rows change then.
  const bool refused = platform::file_refused(old.status);
  static const NotesCopy unread;
  const NotesToWrite notes = notes_to_write(path, refused ? unread : old);

  std::string row = key;
  row += '\t';
  orlem::tsv_escape(row, platform::utf8_head(note, kNoteMaxBytes));
  row += '\t' + std::to_string(turn) + '\t' + std::to_string(platform::wall_unix_seconds()) + '\n';

  std::string content;
  std::size_t written = 0;
  bool replaced = false;
  for (const Row& existing : notes.rows) {
    if (row_of(existing, key)) {
      if (!replaced) {
        content += row;
        ++written;
      }
      replaced = true;
    } else if (written < kOtherRowsKept) {
      content.append(existing.line).push_back('\n');
      ++written;
    }
  }
  if (!replaced) content += row;
  // A failed write keeps the old file whole.
  const bool saved =
      !refused && platform::make_dirs(std::string(store_dir)) && platform::write_file_atomic(path, content, kFileMode);
  if (!notes.holding) return;
  if (saved && notes.let_go) {
    held_notes().erase(path);
  } else {
    held_notes()[path] = content;
  }
}

void style_profile_update(std::string_view model_chat_url, std::string_view judge_chat_url, std::string_view store_dir,
                          std::string_view bot_name, std::string_view user, std::string_view message,
                          std::string_view reply) {
  const std::string key = user_key(user);
  // A turn without an answer teaches nothing about the person.
  if (store_dir.empty() || key.empty() || base::trim_blanks(reply).empty()) return;

  // Notes that cannot be kept are not asked for: the model and the judge
  // would work for nothing, and the log would tell of an update never made.
  const NotesCopy& notes = current_notes(store_dir);
  if (platform::file_refused(notes.status)) return;
  std::string note;
  int64_t turn = 0;
  const bool found = note_in(notes.rows, key, note, turn);
  ++turn;
  if (!is_style_request(message) && found && !profiler_turn(turn)) {
    save_style_note(store_dir, key, note, turn);
    return;
  }

  const bool note_usable = found && orlem::fact_sentence_ok(note, bot_name);
  std::string request = "TARGET USER HANDLE: " + key;
  if (note_usable) request += "\nEXISTING STYLE NOTE: " + note;
  request += "\nLATEST MESSAGE FROM " + key + ": ";
  base::append_prompt_line(platform::utf8_head(base::trim_blanks(message), kMessageMaxBytes), request);

  std::string answer_text;
  const bool answered = llm_chat_call(model_chat_url, kProfilerSystem, request, answer_text, "", kProfilerTemperature);
  const std::string_view answer = trim_answer(answer_text);
  if (answered && orlem::fact_sentence_ok(answer, bot_name) && memory_integrity_judge(judge_chat_url, answer)) {
    save_style_note(store_dir, key, answer, turn);
    platform::log_line(std::string(bot_name) + " [persona updated for " + base::log_safe(key) + " (turn " +
                       std::to_string(turn) + ")]: " + base::log_safe(answer));
    return;
  }
  // A refused or failed update never erases a note.
  if (note_usable) save_style_note(store_dir, key, note, turn);
}

}  // namespace model
