#include "env/critic/pending_turns.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace env {

namespace {

constexpr std::size_t kPendingFields = 6;

std::string pending_path(std::string_view dir) {
  std::string path(dir);
  path.append("/").append(kPendingFileName);
  return path;
}

// A missing or unreadable file is an empty queue; a refused one is nullopt,
// so that nothing is written over it.
std::optional<std::string> read_queue(const std::string& path) {
  platform::BoundedFile file = platform::read_file_bounded(path, kPendingMaxFileBytes);
  if (platform::file_refused(file.status)) return std::nullopt;
  return std::move(file.bytes);
}

// Rows are matched on the key as it is stored, so the key is escaped first:
// a key holding a TAB or a backslash then finds its own row.
std::string stored_key(std::string_view key) {
  std::string escaped;
  orlem::tsv_escape(escaped, key);
  return escaped;
}

bool row_has_key(std::string_view row, std::string_view escaped_key) {
  return base::equals_ci(row.substr(0, row.find('\t')), escaped_key);
}

std::vector<std::string_view> split_tabs(std::string_view row) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = row.find('\t', start);
    fields.push_back(row.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Whether a row stamped at ts is still young enough at now. A ts so far in the
// past that the age overflows is too old; one in the future passes.
bool young_enough(int64_t ts, int64_t now, int64_t max_age_seconds) {
  int64_t age = 0;
  if (__builtin_sub_overflow(now, ts, &age)) return ts > now;
  return age <= max_age_seconds;
}

// The newest kPendingMaxRows rows, each ended by a line feed.
std::string newest_rows(const std::vector<std::string_view>& rows) {
  const std::size_t first = rows.size() > kPendingMaxRows ? rows.size() - kPendingMaxRows : 0;
  std::string text;
  for (std::size_t i = first; i < rows.size(); ++i) text.append(rows[i]).append("\n");
  return text;
}

}  // namespace

void critic_pending_restore_aside(std::string_view dir) {
  const std::string path = pending_path(dir);
  const std::string aside = path + std::string(kPendingAsideSuffix);
  const platform::BoundedFile set_aside = platform::read_file_bounded(aside, kPendingMaxFileBytes);
  if (set_aside.status != platform::FileRead::ok) return;
  const std::optional<std::string> since = read_queue(path);
  if (!since) return;
  std::vector<std::string_view> rows;
  base::any_piece(set_aside.bytes, '\n', [&](std::string_view row) {
    const std::string_view key = row.substr(0, row.find('\t'));
    const bool written_since =
        base::any_piece(*since, '\n', [&](std::string_view newer) { return row_has_key(newer, key); });
    if (!written_since) rows.push_back(row);
    return false;
  });
  const std::size_t set_aside_rows = rows.size();
  base::any_piece(*since, '\n', [&](std::string_view row) {
    rows.push_back(row);
    return false;
  });
  if (rows.size() == set_aside_rows) {
    platform::rename_path(aside, path);
    return;
  }
  if (platform::write_file_atomic(path, newest_rows(rows), platform::file_mode(aside).value_or(0644))) {
    std::remove(aside.c_str());
  }
}

void critic_pending_write(std::string_view dir, std::string_view key, std::string_view kind,
                          std::string_view question, std::string_view reply, std::string_view note) {
  const std::string escaped_key = stored_key(key);
  std::string row = escaped_key;
  row.append("\t").append(std::to_string(platform::wall_unix_seconds())).append("\t");
  orlem::tsv_escape(row, kind);
  row.append("\t");
  orlem::tsv_escape(row, question.substr(0, kPendingQuestionBytes));
  row.append("\t");
  orlem::tsv_escape(row, reply.substr(0, kPendingReplyBytes));
  row.append("\t");
  orlem::tsv_escape(row, note);

  const std::string path = pending_path(dir);
  const std::optional<std::string> old = read_queue(path);
  if (!old) return;
  std::vector<std::string_view> kept;
  base::any_piece(*old, '\n', [&](std::string_view line) {
    if (!row_has_key(line, escaped_key)) kept.push_back(line);
    return false;
  });
  kept.push_back(row);
  platform::write_file_atomic(path, newest_rows(kept), 0644);
}

bool critic_pending_take(std::string_view dir, std::string_view key, int64_t max_age_seconds,
                         std::string& kind_out, std::string& question_out, std::string& reply_out,
                         std::string& note_out) {
  const std::string escaped_key = stored_key(key);
  const std::string path = pending_path(dir);
  const std::optional<std::string> old = read_queue(path);
  if (!old) return false;
  std::optional<std::string_view> found;
  std::string rest;
  base::any_piece(*old, '\n', [&](std::string_view line) {
    if (!found && row_has_key(line, escaped_key)) {
      found = line;
    } else {
      rest.append(line).append("\n");
    }
    return false;
  });
  if (!found) return false;
  // The row is consumed before it is looked at, so a broken row repairs the file.
  platform::write_file_atomic(path, rest, 0644);

  const std::vector<std::string_view> fields = split_tabs(*found);
  if (fields.size() != kPendingFields) return false;
  const std::optional<int64_t> ts = platform::parse_int64(fields[1]);
  if (!ts || !young_enough(*ts, platform::wall_unix_seconds(), max_age_seconds)) return false;
  kind_out += orlem::tsv_unescape(fields[2]);
  question_out += orlem::tsv_unescape(fields[3]);
  reply_out += orlem::tsv_unescape(fields[4]);
  note_out += orlem::tsv_unescape(fields[5]);
  return true;
}

}  // namespace env
