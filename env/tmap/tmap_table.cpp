#include "env/tmap/tmap_table.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <string>

#include "orlem/sphere/concept_sphere.h"  // sphere_ready
#include "orlem/sphere/keywords.h"
#include "orlem/sphere/sphere_lookup.h"
#include "orlem/store/tsv_escape.h"
#include "platform/clock.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/numbers.h"

namespace env {
namespace {

constexpr std::size_t kMaxFields = 9;  // one more than a row has, to tell 9 from 8

std::string table_path(std::string_view dir) { return std::string(dir) + "/tmap.tsv"; }

int64_t read_number(std::string_view field) { return platform::parse_int64(field).value_or(0); }

int64_t saturate(__int128 value) {
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

int64_t add_one(int64_t count) { return saturate(static_cast<__int128>(count) + 1); }

// (3 x old + reward) / 4 truncated toward zero; computed wide, the quotient
// always fits back into int64.
int64_t fold_score(int64_t old_score, int64_t reward) {
  if (old_score == 0) return reward;
  return saturate((static_cast<__int128>(old_score) * 3 + reward) / 4);
}

void add_row_line(TmapTable& table, std::string_view line) {
  std::array<std::string_view, kMaxFields> fields;
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    const std::string_view field = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    if (count == kMaxFields) return;  // too many fields
    fields[count++] = field;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (count != 6 && count != 8) return;
  TmapRow row;
  row.kind = table.add_text(fields[0]);
  row.cause = table.add_text(orlem::tsv_unescape(fields[1]));
  row.path = table.add_text(orlem::tsv_unescape(fields[2]));
  row.worked = read_number(fields[3]);
  row.missed = read_number(fields[4]);
  row.last_seen = read_number(fields[5]);
  if (count == 8) {
    row.category = table.add_text(fields[6]);
    row.score = read_number(fields[7]);
  } else {
    row.category = table.add_text(kTmapDefaultCategory);
  }
  table.rows.push_back(row);
}

// Kind and category are written unescaped; a TAB or LF in them (which no writer
// produces) would break the line, so it becomes a blank.
void append_plain_field(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c == '\t' || c == '\n' ? ' ' : c);
}

void append_row_line(std::string& out, const TmapTable& table, const TmapRow& row) {
  append_plain_field(out, table.text(row.kind));
  out.push_back('\t');
  orlem::tsv_escape(out, table.text(row.cause));
  out.push_back('\t');
  orlem::tsv_escape(out, table.text(row.path));
  for (int64_t number : {row.worked, row.missed, row.last_seen}) {
    out.push_back('\t');
    out += std::to_string(number);
  }
  out.push_back('\t');
  append_plain_field(out, table.text(row.category));
  out.push_back('\t');
  out += std::to_string(row.score);
  out.push_back('\n');
}

bool holds_line_break_or_tab(std::string_view text) { return text.find_first_of("\t\n") != std::string_view::npos; }

bool valid_outcome(const TmapOutcome& outcome) {
  if (outcome.kind.empty() || outcome.cause.empty() || outcome.path.empty()) return false;
  if (outcome.cause.size() > kTmapMaxFieldBytes || outcome.path.size() > kTmapMaxFieldBytes) return false;
  return !holds_line_break_or_tab(outcome.kind);
}

// The rows a save writes: beyond the cap the earliest weak rows (margin below
// 1) are left out first, then the earliest strong ones.
std::vector<bool> kept_rows(const std::vector<TmapRow>& rows) {
  std::vector<bool> kept(rows.size(), true);
  const std::size_t excess = rows.size() > kTmapMaxRows ? rows.size() - kTmapMaxRows : 0;
  if (excess == 0) return kept;
  std::size_t weak = 0;
  for (const TmapRow& row : rows) weak += tmap_margin(row) < 1 ? 1 : 0;
  std::size_t drop_weak = std::min(weak, excess);
  std::size_t drop_strong = excess - drop_weak;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool is_weak = tmap_margin(rows[i]) < 1;
    if (is_weak && drop_weak > 0) {
      --drop_weak;
      kept[i] = false;
    } else if (!is_weak && drop_strong > 0) {
      --drop_strong;
      kept[i] = false;
    }
  }
  return kept;
}

// What a save and the next load would do to the rows; their texts stay in the
// pool unused.
void drop_over_cap(TmapTable& table) {
  if (table.rows.size() <= kTmapMaxRows) return;
  const std::vector<bool> kept = kept_rows(table.rows);
  std::size_t to = 0;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    if (kept[i]) table.rows[to++] = table.rows[i];
  }
  table.rows.resize(to);
}

std::string category_of(std::string_view cause) {
  std::string category;
  if (orlem::sphere_ready()) orlem::sphere_topic(orlem::skill_keywords(cause, false), category);
  if (category.empty()) category = kTmapDefaultCategory;
  return category;
}

bool record_at(TmapTable& table, const TmapOutcome& outcome, int64_t now) {
  if (!valid_outcome(outcome)) return false;
  for (TmapRow& row : table.rows) {
    if (table.text(row.kind) != outcome.kind || table.text(row.cause) != outcome.cause ||
        table.text(row.path) != outcome.path) {
      continue;
    }
    if (outcome.ok) row.worked = add_one(row.worked);
    else row.missed = add_one(row.missed);
    row.last_seen = now;
    if (outcome.reward != 0) row.score = fold_score(row.score, outcome.reward);
    drop_over_cap(table);
    return true;
  }

  TmapRow row;
  row.kind = table.add_text(outcome.kind);
  row.cause = table.add_text(outcome.cause);
  row.path = table.add_text(outcome.path);
  row.worked = outcome.ok ? 1 : 0;
  row.missed = outcome.ok ? 0 : 1;
  row.last_seen = now;
  row.category = table.add_text(category_of(outcome.cause));
  row.score = outcome.reward;
  table.rows.push_back(row);
  drop_over_cap(table);
  return true;
}

void add_rows(TmapTable& table, std::string_view all) {
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\n', start);
    add_row_line(table, all.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::string rows_text(const TmapTable& table) {
  const std::vector<bool> kept = kept_rows(table.rows);
  std::string out;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    if (kept[i]) append_row_line(out, table, table.rows[i]);
  }
  return out;
}

// An outcome held while its table's file could not be read, as one line of
// the held text: kind, cause and path (both through tsv_escape), 1 or 0,
// reward, time, and 1 once a version the run wrote holds it, else 0.
void hold_outcome(std::string& held, const TmapOutcome& outcome, int64_t now) {
  std::size_t lines = 0;
  for (char c : held) lines += c == '\n' ? 1 : 0;
  // At most a table's worth: past that the oldest goes first.
  if (lines >= kTmapMaxRows) held.erase(0, held.find('\n') + 1);
  held.append(outcome.kind).push_back('\t');
  orlem::tsv_escape(held, outcome.cause);
  held.push_back('\t');
  orlem::tsv_escape(held, outcome.path);
  held.append(outcome.ok ? "\t1\t" : "\t0\t").append(std::to_string(outcome.reward)).push_back('\t');
  held.append(std::to_string(now)).append("\t0\n");
}

// Every outcome held is in the version the run just wrote.
void mark_written(std::string& held) {
  for (std::size_t end = held.find('\n'); end != std::string::npos; end = held.find('\n', end + 1)) {
    if (end > 0) held[end - 1] = '1';
  }
}

struct HeldOutcome {
  std::string kind;
  std::string cause;
  std::string path;
  bool ok = true;
  int64_t reward = 0;
  int64_t at = 0;
  bool written = false;
};

std::vector<HeldOutcome> held_outcomes(std::string_view held) {
  std::vector<HeldOutcome> outcomes;
  for (std::string_view line : orlem::split_at(held, '\n')) {
    const std::vector<std::string_view> fields = orlem::split_at(line, '\t');
    if (fields.size() != 7) continue;
    outcomes.push_back({std::string(fields[0]), orlem::tsv_unescape(fields[1]), orlem::tsv_unescape(fields[2]),
                        fields[3] == "1", read_number(fields[4]), read_number(fields[5]), fields[6] == "1"});
  }
  return outcomes;
}

// A version of the table holds an outcome the run wrote when the outcome's
// row was last seen at its time or later: recorded there by the run, or by
// another writer after it, in a version made from the run's. Such an outcome
// is never counted again. One the run never wrote no other writer can hold,
// whenever it saw the row last.
bool holds_outcome(const TmapTable& table, const HeldOutcome& outcome) {
  if (!outcome.written) return false;
  for (const TmapRow& row : table.rows) {
    if (table.text(row.kind) == outcome.kind && table.text(row.cause) == outcome.cause &&
        table.text(row.path) == outcome.path) {
      return row.last_seen >= outcome.at;
    }
  }
  return false;
}

// The held outcomes that the version lacks, recorded into it at their own
// times, in the order they came. The version the run wrote last (come back,
// say, with a disk that went away) holds exactly the ones marked written.
platform::HeldMerge merge_held_outcomes(const std::string& path, const std::string* now, std::string& held,
                                        std::string& version) {
  TmapTable table;
  if (now != nullptr) add_rows(table, *now);
  const bool runs_own = now != nullptr && platform::is_run_version(path, *now);
  std::vector<HeldOutcome> lacking;
  for (HeldOutcome& outcome : held_outcomes(held)) {
    if (runs_own ? !outcome.written : !holds_outcome(table, outcome)) lacking.push_back(std::move(outcome));
  }
  if (lacking.empty()) return platform::HeldMerge::done;
  for (const HeldOutcome& h : lacking) record_at(table, {h.kind, h.cause, h.path, h.ok, h.reward}, h.at);
  version = rows_text(table);
  return now != nullptr && version == *now ? platform::HeldMerge::done : platform::HeldMerge::write;
}

// The outcomes recorded while a table's file could not be read, and the ones
// recorded after them until they are let go (platform/held_writes): so a mend
// that removes the file and writes it again around one of the run's saves
// gets them all the same.
void held_outcomes_written(const std::string& path, std::string_view) {
  if (std::string* held = platform::held_rows(path)) mark_written(*held);
}

const platform::HeldKind& held_table_kind() {
  static const platform::HeldKind kind{
      .max_bytes = kTmapMaxFileBytes, .merge = merge_held_outcomes, .written = held_outcomes_written};
  return kind;
}

// Adds the rows of the table's file, once what is held for it went in; false
// when the file is refused.
bool load_rows(std::string_view dir, TmapTable& table) {
  if (dir.empty()) return true;
  const std::string path = table_path(dir);
  platform::write_held(path);
  const platform::BoundedFile file = platform::read_file_bounded(path, kTmapMaxFileBytes);
  if (platform::file_refused(file.status)) return false;
  add_rows(table, file.bytes);
  return true;
}

bool save_rows(std::string_view dir, const TmapTable& table) {
  if (dir.empty()) return false;
  const std::string dir_path(dir);
  platform::make_dir(dir_path, 0700);  // one level; an existing directory is fine
  return platform::write_file_atomic(table_path(dir), rows_text(table), 0644);
}

}  // namespace

TmapSpan TmapTable::add_text(std::string_view text) {
  TmapSpan span;
  span.start = pool.size();
  pool.append(text);
  span.end = pool.size();
  return span;
}

int64_t tmap_margin(const TmapRow& row) { return saturate(static_cast<__int128>(row.worked) - row.missed); }

bool tmap_load(std::string_view dir, TmapTable& table) { return load_rows(dir, table); }

void tmap_save(std::string_view dir, const TmapTable& table) { (void)save_rows(dir, table); }

bool tmap_record_in(TmapTable& table, const TmapOutcome& outcome) {
  return record_at(table, outcome, platform::wall_unix_seconds());
}

void tmap_record_all(std::string_view dir, std::span<const TmapOutcome> outcomes,
                     const std::function<void(const TmapTable&)>& look) {
  const bool any = !dir.empty() && std::any_of(outcomes.begin(), outcomes.end(), valid_outcome);
  if (!any && !look) return;
  TmapTable table;
  const bool refused = !load_rows(dir, table);
  if (look) look(table);
  if (!any) return;
  const std::string path = table_path(dir);
  std::string* held = refused ? &platform::hold_rows(path, held_table_kind()) : platform::held_rows(path);
  for (const TmapOutcome& outcome : outcomes) {
    if (!valid_outcome(outcome)) continue;
    const int64_t now = platform::wall_unix_seconds();
    if (held != nullptr) hold_outcome(*held, outcome, now);
    if (!refused) record_at(table, outcome, now);
  }
  if (!refused && save_rows(dir, table) && held != nullptr) mark_written(*held);
}

void tmap_record(std::string_view dir, std::string_view kind, std::string_view cause, std::string_view path,
                 bool ok, int64_t reward) {
  const TmapOutcome outcome{kind, cause, path, ok, reward};
  tmap_record_all(dir, std::span<const TmapOutcome>(&outcome, 1));
}

}  // namespace env
