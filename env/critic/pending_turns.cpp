#include "env/critic/pending_turns.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/file_open.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/numbers.h"
#include "platform/output.h"

namespace env {

namespace {

constexpr std::size_t kPendingFields = 6;

std::string pending_path(std::string_view dir) {
  std::string path(dir);
  path.append("/").append(kPendingFileName);
  return path;
}

// A missing or unreadable file is an empty queue; a refused one is nullopt,
// so that nothing is written over it. The replay says in a line of its own
// what it found refused (FileNotes::quiet).
std::optional<std::string> read_queue(const std::string& path, platform::FileNotes notes = platform::FileNotes::log) {
  platform::BoundedFile file =
      platform::read_file_bounded(path, kPendingMaxFileBytes, platform::FileLinks::refuse, notes);
  if (platform::file_refused(file.status)) return std::nullopt;
  return std::move(file.bytes);
}

// Why the file at the path is no queue to read or move: the open's refusal, or
// its size past the cap; empty for a queue file that may be used, or nothing.
std::string queue_refusal(const std::string& path) {
  const platform::OpenFile file = platform::open_file(path, platform::FileAccess::read);
  if (file.status == platform::FileOpened::refused) return file.why;
  if (file.status == platform::FileOpened::ok && static_cast<std::size_t>(file.size) > kPendingMaxFileBytes) {
    return "over " + std::to_string(kPendingMaxFileBytes) + " bytes";
  }
  return "";
}

// Fills in what the replay's one line says, and gives false.
bool refuse_hold(PendingHold& hold, const std::string& path, std::string why) {
  hold.refused_path = path;
  hold.refused = std::move(why);
  return false;
}

// The same for a queue file found refused: its reason, or `otherwise`.
bool refuse_queue_file(PendingHold& hold, const std::string& path, std::string_view otherwise) {
  std::string why = queue_refusal(path);
  return refuse_hold(hold, path, why.empty() ? std::string(otherwise) : std::move(why));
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

// The live rows that are not the replay's own (`own`: rows with their line
// feeds), in order; `had_own` tells whether one of the replay's was there.
std::vector<std::string_view> rows_written_since(std::string_view live, std::string_view own, bool& had_own) {
  std::vector<std::string_view> since;
  had_own = false;
  base::any_piece(live, '\n', [&](std::string_view row) {
    if (base::any_piece(own, '\n', [&](std::string_view own_row) { return own_row == row; })) {
      had_own = true;
    } else {
      since.push_back(row);
    }
    return false;
  });
  return since;
}

// The older rows whose key has no newer row, then the newer rows.
std::string merged_rows(std::string_view older, const std::vector<std::string_view>& newer) {
  std::vector<std::string_view> rows;
  base::any_piece(older, '\n', [&](std::string_view row) {
    const std::string_view key = row.substr(0, row.find('\t'));
    bool has_newer = false;
    for (std::string_view later : newer) has_newer = has_newer || row_has_key(later, key);
    if (!has_newer) rows.push_back(row);
    return false;
  });
  rows.insert(rows.end(), newer.begin(), newer.end());
  return newest_rows(rows);
}

// Puts the queue at `aside` back at `path`, leaving out the replay's own rows;
// true once nothing is left aside and no row of the replay's is live. The
// replay itself knows that it made the live file when it set nothing aside.
bool restore_queue(const std::string& path, const std::string& aside, std::string_view own,
                   bool live_made_by_replay = false, platform::FileNotes notes = platform::FileNotes::log) {
  const platform::BoundedFile set_aside =
      platform::read_file_bounded(aside, kPendingMaxFileBytes, platform::FileLinks::refuse, notes);
  if (platform::file_refused(set_aside.status)) return false;
  const std::optional<std::string> live = read_queue(path, notes);
  if (!live) return false;
  bool had_own = false;
  const std::vector<std::string_view> since = rows_written_since(*live, own, had_own);
  if (set_aside.status != platform::FileRead::ok) {
    // Nothing was set aside: there was no queue before the replay.
    if (since.empty() && (had_own || live_made_by_replay)) return std::remove(path.c_str()) == 0 || errno == ENOENT;
    return !had_own || platform::write_file_atomic(path, newest_rows(since), 0644);
  }
  if (since.empty()) return platform::rename_path(aside, path);
  if (!platform::write_file_atomic(path, merged_rows(set_aside.bytes, since),
                                   platform::file_mode(aside).value_or(0644))) {
    return false;
  }
  std::remove(aside.c_str());
  return true;
}

// The hold's file is rewritten in place: a rename would leave the lock behind
// on the old file.
bool write_hold_record(int fd, std::string_view record) {
  return ::ftruncate(fd, 0) == 0 && platform::write_all(fd, record);
}

std::string read_hold_record(const std::string& lock_path) {
  platform::BoundedFile record = platform::read_file_bounded(lock_path, kPendingMaxFileBytes);
  return record.status == platform::FileRead::ok ? std::move(record.bytes) : std::string();
}

// The hold's file, created when missing; -1 when it cannot be used, and then
// `why` says so for a file that is there but refused.
int open_hold_file(const std::string& lock_path, std::string& why) {
  platform::OpenFile file = platform::open_file(lock_path, platform::FileAccess::append);
  if (file.status == platform::FileOpened::refused) why = std::move(file.why);
  return file.status == platform::FileOpened::ok ? file.release() : -1;
}

std::string pending_row(std::string_view escaped_key, std::string_view kind, std::string_view question,
                        std::string_view reply, std::string_view note) {
  std::string row(escaped_key);
  row.append("\t").append(std::to_string(platform::wall_unix_seconds())).append("\t");
  orlem::tsv_escape(row, kind);
  row.append("\t");
  orlem::tsv_escape(row, question.substr(0, kPendingQuestionBytes));
  row.append("\t");
  orlem::tsv_escape(row, reply.substr(0, kPendingReplyBytes));
  row.append("\t");
  orlem::tsv_escape(row, note);
  return row;
}

// The row's ts, or the oldest there is when it has none that reads.
int64_t row_ts(std::string_view row) {
  const std::vector<std::string_view> fields = split_tabs(row);
  if (fields.size() < 2) return INT64_MIN;
  return platform::parse_int64(fields[1]).value_or(INT64_MIN);
}

// The rows with the key's row taken out and `row`, unless empty, put at the
// end: the newest kPendingMaxRows of them.
std::string with_row(std::string_view rows, std::string_view escaped_key, std::string_view row) {
  std::vector<std::string_view> kept;
  base::any_piece(rows, '\n', [&](std::string_view line) {
    if (!row_has_key(line, escaped_key)) kept.push_back(line);
    return false;
  });
  if (!row.empty()) kept.push_back(row);
  return newest_rows(kept);
}

// The held rows that the queue lacks (neither the row itself nor a newer
// row of its key) merged into it by key, newer over older.
platform::HeldMerge merge_held_rows(const std::string&, const std::string* now, std::string& held,
                                    std::string& version) {
  const std::string_view queue = now != nullptr ? std::string_view(*now) : std::string_view();
  std::vector<std::string_view> lacking;
  base::any_piece(held, '\n', [&](std::string_view row) {
    const std::string_view key = row.substr(0, row.find('\t'));
    const bool there = base::any_piece(queue, '\n', [&](std::string_view line) {
      return line == row || (row_has_key(line, key) && row_ts(line) > row_ts(row));
    });
    if (!there) lacking.push_back(row);
    return false;
  });
  if (lacking.empty()) return platform::HeldMerge::done;
  version = merged_rows(queue, lacking);
  return now != nullptr && version == *now ? platform::HeldMerge::done : platform::HeldMerge::write;
}

// The rows the run wrote while its queue could not be read, each with its
// line feed (never more than the queue's 77): while the file is refused they
// stand in for it, and the rows the run writes until they are let go join
// them (platform/held_writes), so that a mend that removes the file and
// writes it again around one of the run's writes keeps them too.
const platform::HeldKind& held_queue_kind() {
  static const platform::HeldKind kind{.max_bytes = kPendingMaxFileBytes, .merge = merge_held_rows};
  return kind;
}

// The queue as a change sees it: the file's rows, or the held rows while the
// file is refused.
struct QueueRows {
  std::string rows;
  bool refused = false;  // the file is refused: only the held rows change
};

QueueRows queue_rows(const std::string& path) {
  QueueRows queue;
  platform::write_held(path);  // the held rows go in first, once the file reads
  platform::BoundedFile file = platform::read_file_bounded(path, kPendingMaxFileBytes);
  queue.refused = platform::file_refused(file.status);
  if (!queue.refused) {
    queue.rows = std::move(file.bytes);
  } else if (const std::string* held = platform::held_rows(path)) {
    queue.rows = *held;
  }
  return queue;
}

// Writes the changed rows where they belong: the file, unless it is refused,
// and the held rows, while rows are held: the key's row replaced by `row`, or
// taken out when it is empty.
void keep_queue(const std::string& path, const QueueRows& queue, const std::string& rows,
                std::string_view escaped_key, std::string_view row) {
  if (!queue.refused) (void)platform::write_file_atomic(path, rows, 0644);
  std::string* held = queue.refused ? &platform::hold_rows(path, held_queue_kind()) : platform::held_rows(path);
  if (held != nullptr) *held = queue.refused ? rows : with_row(*held, escaped_key, row);
}

void put_row(const std::string& path, std::string_view escaped_key, std::string_view row) {
  const QueueRows queue = queue_rows(path);
  keep_queue(path, queue, with_row(queue.rows, escaped_key, row), escaped_key, row);
}

// Whether the text holds no row but `own` (a row with its line feed); no
// allocation, for a signal handler.
bool only_own_row(std::string_view text, std::string_view own) {
  return !base::any_piece(text, '\n', [&](std::string_view row) {
    return own.size() != row.size() + 1 || !own.starts_with(row);
  });
}

// Sets the live queue aside for the replay's runs. What cannot be set aside
// (a queue that is refused, or a set-aside name already taken, by a queue that
// could not be put back or by something that is no queue) stays as it is, and
// the replay runs nothing: its runs would use the owner's live queue.
bool set_queue_aside(PendingHold& hold) {
  if (std::string why = queue_refusal(hold.path); !why.empty()) return refuse_hold(hold, hold.path, std::move(why));
  if (platform::file_exists(hold.aside)) {
    return refuse_queue_file(hold, hold.aside, "a queue set aside before is still there");
  }
  if (!platform::file_exists(hold.path)) return true;
  errno = 0;
  // Never over a queue set aside since it was looked for.
  if (platform::rename_to_new(hold.path, hold.aside)) return true;
  std::string why = "it cannot be set aside as " + platform::path_name(hold.aside);
  if (errno != 0) why.append(": ").append(std::strerror(errno));
  return refuse_hold(hold, hold.path, std::move(why));
}

}  // namespace

void critic_pending_restore_aside(std::string_view dir) {
  const std::string path = pending_path(dir);
  const std::string aside = path + std::string(kPendingAsideSuffix);
  const std::string lock_path = path + std::string(kPendingHoldSuffix);
  if (!platform::file_exists(aside) && !platform::file_exists(lock_path)) return;
  std::string why;
  const int lock_fd = open_hold_file(lock_path, why);
  if (lock_fd < 0) {
    if (!why.empty()) platform::note_file_refused(lock_path, why);
    return;
  }
  // A replay that still runs holds the lock and puts its queue back itself.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0 && restore_queue(path, aside, read_hold_record(lock_path))) {
    write_hold_record(lock_fd, "");
  }
  ::close(lock_fd);
}

bool critic_pending_hold(std::string_view dir, PendingHold& hold) {
  hold.path = pending_path(dir);
  hold.aside = hold.path + std::string(kPendingAsideSuffix);
  hold.lock_path = hold.path + std::string(kPendingHoldSuffix);
  hold.refused.clear();
  hold.refused_path = hold.lock_path;
  {
    // A persona that never ran has no store yet: the hold is its first file.
    const platform::OpenFile store = platform::make_folder(std::string(dir), 0700, true);
    if (store.status == platform::FileOpened::refused) {
      return refuse_hold(hold, hold.lock_path, "its folder is refused (" + store.why + ")");
    }
    if (store.status != platform::FileOpened::ok) return refuse_hold(hold, hold.lock_path, "its folder cannot be made");
  }
  hold.lock_fd = open_hold_file(hold.lock_path, hold.refused);
  if (hold.lock_fd < 0) {
    if (hold.refused.empty()) hold.refused = "it cannot be made";
    return false;
  }
  int locked = ::flock(hold.lock_fd, LOCK_EX | LOCK_NB);
  if (locked != 0 && errno == EWOULDBLOCK) {
    // Another replay of this persona runs: its runs and ours must not share the
    // queue. A stop ends this wait by the signal's own action.
    platform::log_line("replay: another replay holds " + hold.path + ", waiting for it to end");
    do {
      locked = ::flock(hold.lock_fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
  }
  if (locked != 0) {
    hold.refused = std::string("it cannot be locked: ") + std::strerror(errno);
    ::close(hold.lock_fd);
    hold.lock_fd = -1;
    return false;
  }
  // A replay that was killed left its rows, and maybe the queue aside.
  hold.own_row = read_hold_record(hold.lock_path);
  if (restore_queue(hold.path, hold.aside, hold.own_row, false, platform::FileNotes::quiet) &&
      write_hold_record(hold.lock_fd, "")) {
    hold.own_row.clear();
  }
  hold.scratch.assign(hold.own_row.size() + 2, '\0');
  // Rows that could not be taken back stay aside for a later start.
  if (!set_queue_aside(hold)) {
    ::close(hold.lock_fd);
    hold.lock_fd = -1;
    return false;
  }
  return true;
}

bool critic_pending_replay_empty(PendingHold& hold) {
  if (hold.lock_fd < 0) return false;
  const std::optional<std::string> live = read_queue(hold.path, platform::FileNotes::quiet);
  if (!live) return refuse_queue_file(hold, hold.path, "it cannot be read");
  bool had_own = false;
  const std::vector<std::string_view> since = rows_written_since(*live, hold.own_row, had_own);
  if (!since.empty()) {
    const platform::BoundedFile set_aside = platform::read_file_bounded(
        hold.aside, kPendingMaxFileBytes, platform::FileLinks::refuse, platform::FileNotes::quiet);
    if (platform::file_refused(set_aside.status)) return refuse_queue_file(hold, hold.aside, "it cannot be read");
    bool kept = false;
    if (set_aside.status == platform::FileRead::ok) {
      kept = platform::write_file_atomic(hold.aside, merged_rows(set_aside.bytes, since),
                                         platform::file_mode(hold.aside).value_or(0644));
    } else if (had_own) {
      kept = platform::write_file_atomic(hold.aside, newest_rows(since), platform::file_mode(hold.path).value_or(0644));
    } else {
      // Only others' rows: the file goes aside as it is, never over a queue
      // set aside since.
      kept = platform::rename_to_new(hold.path, hold.aside);
    }
    if (!kept) return refuse_hold(hold, hold.aside, "the rows written beside the replay cannot be set aside");
  }
  if (!platform::write_file_atomic(hold.path, "", 0644)) return refuse_hold(hold, hold.path, "it cannot be emptied");
  if (write_hold_record(hold.lock_fd, "")) hold.own_row.clear();
  return true;
}

void critic_pending_replay_row(PendingHold& hold, std::string_view key, std::string_view question,
                               std::string_view reply) {
  if (hold.lock_fd < 0) return;
  const std::string escaped_key = stored_key(key);
  const std::string row = pending_row(escaped_key, "chat", question, reply, "");
  // Kept before it goes live: a kill in between leaves no row of the replay's unknown.
  std::string record = row + "\n";
  if (!write_hold_record(hold.lock_fd, record)) return;
  hold.scratch.assign(record.size() + 2, '\0');
  hold.own_row = std::move(record);
  put_row(hold.path, escaped_key, row);
}

bool critic_pending_release(PendingHold& hold) {
  if (hold.lock_fd < 0) return true;
  const bool back = restore_queue(hold.path, hold.aside, hold.own_row, true, platform::FileNotes::quiet);
  if (back) write_hold_record(hold.lock_fd, "");
  ::close(hold.lock_fd);
  hold.lock_fd = -1;
  return back || !platform::file_exists(hold.aside);
}

void critic_pending_put_back_now(PendingHold& hold) {
  if (hold.lock_fd < 0) return;
  std::size_t length = 0;
  const int fd = ::open(hold.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) return;
  if (fd >= 0) {
    struct stat info {};
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (whole && length < hold.scratch.size()) {
      const ssize_t got = ::read(fd, hold.scratch.data() + length, hold.scratch.size() - length);
      if (got < 0 && errno == EINTR) continue;
      whole = got >= 0;
      if (got <= 0) break;
      length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // More than the replay's own row is there: that takes a merge, left to the next start.
    if (!whole || length >= hold.scratch.size()) return;
  }
  if (!only_own_row(std::string_view(hold.scratch.data(), length), hold.own_row)) return;
  if (::rename(hold.aside.c_str(), hold.path.c_str()) != 0) {
    if (errno != ENOENT) return;
    ::unlink(hold.path.c_str());
  }
  (void)::ftruncate(hold.lock_fd, 0);
}

void critic_pending_write(std::string_view dir, std::string_view key, std::string_view kind,
                          std::string_view question, std::string_view reply, std::string_view note) {
  const std::string escaped_key = stored_key(key);
  put_row(pending_path(dir), escaped_key, pending_row(escaped_key, kind, question, reply, note));
}

bool critic_pending_take(std::string_view dir, std::string_view key, int64_t max_age_seconds,
                         std::string& kind_out, std::string& question_out, std::string& reply_out,
                         std::string& note_out) {
  const std::string escaped_key = stored_key(key);
  const std::string path = pending_path(dir);
  const QueueRows queue = queue_rows(path);
  std::optional<std::string_view> found;
  std::string rest;
  base::any_piece(queue.rows, '\n', [&](std::string_view line) {
    if (!found && row_has_key(line, escaped_key)) {
      found = line;
    } else {
      rest.append(line).append("\n");
    }
    return false;
  });
  if (!found) return false;
  // The row is consumed before it is looked at, so a broken row repairs the file.
  keep_queue(path, queue, rest, escaped_key, {});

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
