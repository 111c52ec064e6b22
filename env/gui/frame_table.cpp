/*
 * Keeps a small TSV table of frame descriptions keyed by frame hash. The table is read within a
 * byte cap and always rewritten whole. Both look-up and save first call write_held, so rows held
 * while the file was refused are merged before the file is read. saved_table is the single
 * row-merging step: direct saves use it, held rows accumulate through it, and merge_held_table
 * replays the held rows through it into the readable table.
 */
#include "env/gui/frame_table.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "env/gui/frame_compare.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/numbers.h"

namespace env {

namespace {

constexpr std::size_t kHashBytes = 16;
// Two hashes that differ in at most 6 bits count as the same frame.
constexpr int64_t kHitDistance = 6;
// 511 other rows plus the saved row keeps the table at 512 rows.
constexpr int64_t kKeptRows = 511;
// 512 rows of a few kilobytes each.
constexpr std::size_t kTableCap = 8 << 20;

std::string table_path(std::string_view app_dir) { return std::string(app_dir) + "/gui_lut.tsv"; }

platform::BoundedFile table_file(std::string_view app_dir) {
  return platform::read_file_bounded(table_path(app_dir), kTableCap);
}

std::string saved_row(std::string_view hash, std::string_view app_name, std::string_view description, int64_t count,
                      int64_t now) {
  std::string row(hash);
  row += '\t';
  orlem::tsv_escape(row, app_name);
  row += '\t';
  orlem::tsv_escape(row, description);
  row += '\t' + std::to_string(count) + '\t' + std::to_string(now) + '\n';
  return row;
}

// The table with the frame's row added, or every row of its hash refreshed
// (name, description, count plus `saves`, time), at most 511 other rows kept.
std::string saved_table(std::string_view bytes, std::string_view hash, std::string_view app_name,
                        std::string_view description, int64_t saves, int64_t now) {
  std::string content;
  bool matched = false;
  int64_t written = 0;
  // Lines with fewer than four fields are dropped from the rewritten table.
  for (std::string_view line : orlem::split_at(bytes, '\n')) {
    const std::vector<std::string_view> fields = orlem::split_at(line, '\t');
    if (fields.size() < 4) continue;
    if (fields[0] == hash) {
      const std::optional<int64_t> count = platform::parse_int64(fields[3]);
      const int64_t room = std::numeric_limits<int64_t>::max() - saves;
      // Adding saves saturates at the int64 maximum instead of overflowing, and an unparsable
      // count restarts at saves. For example, count 41 with saves 1 gives 42.
      const int64_t next = !count ? saves : *count < room ? *count + saves : std::numeric_limits<int64_t>::max();
      content += saved_row(hash, app_name, description, next, now);
      matched = true;
      ++written;
      continue;
    }
    // Refreshed rows also count toward written. Once 511 rows are out, later non-matching rows are
    // dropped, so the earliest rows survive.
    if (written >= kKeptRows) continue;
    content += line;
    content += '\n';
    ++written;
  }
  // A hash not already in the table gets its row appended at the end.
  if (!matched) content += saved_row(hash, app_name, description, saves, now);
  return content;
}

// The rows saved while the table was refused, as a table of their own (each
// count the saves since): each goes into the table that reads, as its saves
// would have, once it reads or is gone.
platform::HeldMerge merge_held_table(const std::string&, const std::string* now, std::string& held,
                                     std::string& version) {
  // A null current table starts the merge from an empty table.
  version = now != nullptr ? *now : std::string();
  for (std::string_view line : orlem::split_at(held, '\n')) {
    const std::vector<std::string_view> fields = orlem::split_at(line, '\t');
    // Held rows come from saved_row, so they have five fields. A bad count falls back to 1 save
    // and a bad time to 0.
    if (fields.size() < 5) continue;
    version = saved_table(version, fields[0], orlem::tsv_unescape(fields[1]), orlem::tsv_unescape(fields[2]),
                          platform::parse_int64(fields[3]).value_or(1), platform::parse_int64(fields[4]).value_or(0));
  }
  // The merged table is always written.
  return platform::HeldMerge::write;
}

const platform::HeldKind& held_table_kind() {
  static const platform::HeldKind kind{
      .max_bytes = kTableCap, .mode = 0600, .merge = merge_held_table, .let_go_when_written = true};
  return kind;
}

}  // namespace

bool gui_lut_lookup(std::string_view app_dir, std::string_view hash, std::string& description, int64_t& distance) {
  if (app_dir.empty() || hash.size() != kHashBytes) return false;
  platform::write_held(table_path(app_dir));
  const platform::BoundedFile table = table_file(app_dir);
  // best starts one past the hit distance, so only rows within 6 bits can become the candidate.
  // The strict comparison below keeps the first of equal distances.
  int64_t best = kHitDistance + 1;
  std::string candidate;
  for (std::string_view line : orlem::split_at(table.bytes, '\n')) {
    const std::vector<std::string_view> fields = orlem::split_at(line, '\t');
    if (fields.size() < 4) continue;
    const int64_t d = hash_distance(fields[0], hash);
    if (d >= best) continue;
    best = d;
    candidate = orlem::tsv_unescape(fields[2]);
  }
  // The candidate is the nearest row's description alone. If that description is empty, the call
  // misses even when a farther row has text.
  if (best > kHitDistance || candidate.empty()) return false;
  description = std::move(candidate);
  distance = best;
  return true;
}

void gui_lut_save(std::string_view app_dir, std::string_view hash, std::string_view app_name,
                  std::string_view description) {
  if (app_dir.empty() || hash.size() != kHashBytes || description.empty()) return;
  // The app directory is created with its parents before anything is read or written.
  if (!platform::make_dirs(std::string(app_dir), 0700)) return;
  const int64_t now = platform::wall_unix_seconds();
  const std::string path = table_path(app_dir);
  platform::write_held(path);  // the rows held while it was refused go in first
  const platform::BoundedFile table = table_file(app_dir);
  // When the file is refused, each save goes through saved_table into the held rows with a count
  // of 1. Repeated saves of one hash therefore add up there until the table reads again.
  if (platform::file_refused(table.status)) {
    std::string& held = platform::hold_rows(path, held_table_kind());
    held = saved_table(held, hash, app_name, description, 1, now);
    return;
  }
  // The whole table is replaced atomically with mode 0600.
  platform::write_file_atomic(path, saved_table(table.bytes, hash, app_name, description, 1, now), 0600);
}

}  // namespace env
