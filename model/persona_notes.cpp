#include "model/persona_notes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "model/chat_client.h"
#include "model/memory_judge.h"
#include "orlem/store/fact_sentence.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/file_open.h"
#include "platform/files.h"
#include "platform/held_writes.h"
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

bool row_of(const Row& row, std::string_view key) {
  return base::equals_folded(base::trim_blanks(row.fields[0]), key);
}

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

// The row's last write, or the oldest there is when it has none that reads.
int64_t row_time(const Row& row) {
  if (row.fields.size() < 4) return INT64_MIN;
  return platform::parse_int64(base::trim_blanks(row.fields[3])).value_or(INT64_MIN);
}

// A held row's turns, when they were counted while the file could not be
// seen: "+<n>", the user's turns since then, which add to the file's count.
bool counted_unseen(const Row& row) { return row.fields[2].starts_with('+'); }

int64_t turns_of(const Row& row) {
  return platform::parse_int64(base::trim_blanks(row.fields[2])).value_or(0);
}

// The held row as the file takes it: turns counted unseen added to those of
// the user's row there.
std::string row_for(const Row& mine, const std::vector<Row>& file_rows) {
  if (!counted_unseen(mine)) return std::string(mine.line) + "\n";
  int64_t turns = std::max<int64_t>(turns_of(mine), 0);
  for (const Row& row : file_rows) {
    if (row_of(row, base::trim_blanks(mine.fields[0]))) {
      const int64_t before = std::max<int64_t>(turns_of(row), 0);
      turns = before > INT64_MAX - turns ? INT64_MAX : before + turns;
      break;
    }
  }
  std::string line;
  for (std::size_t field = 0; field < mine.fields.size(); ++field) {
    if (field > 0) line += '\t';
    line += field == 2 ? std::to_string(turns) : std::string(mine.fields[field]);
  }
  return line + "\n";
}

// The held rows that the notes lack (neither the row itself nor a newer row
// of its user), each in place of its user's row, or after the others; the
// held rows become the rows written, their unseen turns counted in.
platform::HeldMerge merge_held_notes(const std::string&, const std::string* now, std::string& held,
                                     std::string& version) {
  const std::vector<Row> file_rows = rows_of(now != nullptr ? std::string_view(*now) : std::string_view());
  std::vector<Row> lacking;
  std::string rows_written;
  for (const Row& mine : rows_of(held)) {
    const std::string_view key = base::trim_blanks(mine.fields[0]);
    bool there = false;
    for (const Row& row : file_rows) {
      there = there || row.line == mine.line || (row_of(row, key) && row_time(row) > row_time(mine));
    }
    if (there) continue;
    lacking.push_back(mine);
    rows_written += row_for(mine, file_rows);
  }
  if (lacking.empty()) return platform::HeldMerge::done;
  version.clear();
  for (const Row& row : file_rows) {
    bool replaced = false;
    for (const Row& mine : lacking) replaced = replaced || row_of(row, base::trim_blanks(mine.fields[0]));
    if (!replaced) version.append(row.line).push_back('\n');
  }
  version += rows_written;
  const bool same = now != nullptr && version == *now;
  held = std::move(rows_written);
  return same ? platform::HeldMerge::done : platform::HeldMerge::write;
}

// The notes the run saved since a read of the file was refused, each row with
// its line feed (platform/held_writes): while the file is refused they are
// the notes, and the notes saved after them join them until a version of the
// file is found to hold every one, so a note made around a mend that removes
// the file and writes it again is not lost.
const platform::HeldKind& held_notes_kind() {
  static const platform::HeldKind kind{.max_bytes = kPersonaNotesFileBytes, .merge = merge_held_notes};
  return kind;
}

// The notes as the file holds them now, once what is held for it went in:
// the kept copy while the file is still the version it was made from, else
// read afresh. Valid until the next call.
const NotesCopy& current_notes(std::string_view store_dir) {
  static platform::KeptFile<NotesCopy> kept;
  const std::string path = notes_path(store_dir);
  platform::write_held(path);
  kept.refresh(path, kPersonaNotesFileBytes, platform::FileLinks::refuse,
               [](platform::BoundedFile& file, NotesCopy& notes) {
                 notes.status = file.status;
                 notes.bytes = std::move(file.bytes);
                 notes.rows = rows_of(notes.bytes);
                 return true;
               });
  return kept.copy;
}

// The user's row replaced by `row` (its line feed included) in the rows.
std::string with_note(std::string_view rows, std::string_view key, std::string_view row) {
  std::string out;
  for (const Row& existing : rows_of(rows)) {
    if (!row_of(existing, key)) out.append(existing.line).push_back('\n');
  }
  return out.append(row);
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
  std::string* held = refused ? &platform::hold_rows(path, held_notes_kind()) : platform::held_rows(path);
  const std::vector<Row> held_copy = refused ? rows_of(*held) : std::vector<Row>{};
  const std::vector<Row>& rows = refused ? held_copy : old.rows;

  std::string row = key;
  row += '\t';
  orlem::tsv_escape(row, platform::utf8_head(note, kNoteMaxBytes));
  row += '\t' + std::string(refused ? "+" : "") + std::to_string(turn) + '\t' +
         std::to_string(platform::wall_unix_seconds()) + '\n';

  std::string content;
  std::size_t written = 0;
  bool replaced = false;
  for (const Row& existing : rows) {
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
  if (held != nullptr) *held = refused ? content : with_note(*held, key, row);
  // A failed write keeps the old file whole.
  if (!refused && platform::make_dirs(std::string(store_dir))) (void)platform::write_file_atomic(path, content, kFileMode);
}

void style_profile_update(std::string_view model_chat_url, std::string_view judge_chat_url, std::string_view store_dir,
                          std::string_view bot_name, std::string_view user, std::string_view message,
                          std::string_view reply) {
  const std::string key = user_key(user);
  // A turn without an answer teaches nothing about the person.
  if (store_dir.empty() || key.empty() || base::trim_blanks(reply).empty()) return;

  // While the file is refused the notes are the ones held for it: the update
  // is made on them and held (save_style_note), its turns counted from the
  // file's own once it reads.
  const NotesCopy& notes = current_notes(store_dir);
  const std::string* held = platform::file_refused(notes.status) ? platform::held_rows(notes_path(store_dir)) : nullptr;
  const std::string held_copy = held != nullptr ? *held : std::string();
  const std::vector<Row> held_notes = rows_of(held_copy);
  std::string note;
  int64_t turn = 0;
  const bool found = note_in(platform::file_refused(notes.status) ? held_notes : notes.rows, key, note, turn);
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
