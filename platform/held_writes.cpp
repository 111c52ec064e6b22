#include "platform/held_writes.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/output.h"

namespace platform {
namespace {

struct Held {
  HeldKind kind;
  std::string rows;
  std::size_t let_go = 0;  // lines an append's bound let go in this absence
};

// Bounded by the files the writers hold for, each holding at most what its
// writer's own caps allow.
std::map<std::string, Held>& held_paths() {
  static std::map<std::string, Held> paths;
  return paths;
}

Held* find_held(const std::string& path) {
  std::map<std::string, Held>& paths = held_paths();
  if (paths.empty()) return nullptr;  // asked at every change of every file: most runs hold nothing
  const auto found = paths.find(path);
  return found == paths.end() ? nullptr : &found->second;
}

// "<n> records of the time it could not be written were", or for one "1 record ... was".
std::string records_of_absence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " record" : " records") + " of the time it could not be written " +
         (n == 1 ? "was" : "were");
}

std::size_t lines_in(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Keeps the newest whole lines within the bound; the number of lines let go.
std::size_t trim_to(std::string& lines, std::size_t max_bytes) {
  if (lines.size() <= max_bytes) return 0;
  std::size_t cut = lines.size() - max_bytes;
  const std::size_t line_end = lines.find('\n', cut == 0 ? 0 : cut - 1);
  cut = line_end == std::string::npos ? lines.size() : line_end + 1;
  const std::size_t gone = lines_in(std::string_view(lines).substr(0, cut));
  lines.erase(0, cut);
  return gone;
}

// After an append that did not land: whether a link stands at the path
// where a file was refused in the run (the user's mend, which an append
// never follows: as a rewrite reads it, a file that is gone), so that the
// held lines take its place. Anything else that stands there is watched from
// now on (keep_away), as a refused read of it would be, so a link put in its
// place later is such a mend too.
bool link_mend_at(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISLNK(info.st_mode)) {
    keep_away(path, "it could not be appended to");
    return false;
  }
  return watched_for_mends(path);
}

HeldMerge merge_whole_file(const std::string&, const std::string*, std::string& held, std::string& version) {
  version = held;
  return HeldMerge::write;
}

bool try_append(const std::string& path, Held& held) {
  make_folder_of(path, held.kind.folder_mode);
  if (!append_file(path, held.rows, held.kind.mode)) {
    if (!link_mend_at(path)) return false;
    lift_keep_away(path);
    if (!write_file_atomic(path, held.rows, held.kind.mode)) return false;
  }
  if (held.let_go > 0) {
    log_line("file " + path + ": " + records_of_absence(held.let_go) + " let go, past the " +
             std::to_string(held.kind.max_bytes) + "-byte hold");
  }
  held_paths().erase(path);
  return true;
}

bool try_rewrite(const std::string& path, Held& held) {
  const HeldKind kind = held.kind;
  BoundedFile file = read_file_bounded(path, kind.max_bytes);
  if (file_refused(file.status)) return false;
  const bool there = file.status == FileRead::ok;
  if (!there) make_folder_of(path, kind.folder_mode);
  std::string version;
  const HeldMerge merged = kind.merge(path, there ? &file.bytes : nullptr, held.rows, version);
  if (merged == HeldMerge::done) held_paths().erase(path);
  if (merged != HeldMerge::write) return merged == HeldMerge::done;
  if (!write_file_atomic(path, version, kind.mode)) return false;
  if (kind.written != nullptr) kind.written(path, version);
  if (!kind.let_go_when_written) return false;
  held_paths().erase(path);
  return true;
}

}  // namespace

std::string& hold_rows(const std::string& path, const HeldKind& kind) {
  return held_paths().try_emplace(path, Held{kind, {}}).first->second.rows;
}

std::string* held_rows(const std::string& path) {
  Held* held = find_held(path);
  return held == nullptr ? nullptr : &held->rows;
}

bool write_held(const std::string& path) {
  Held* held = find_held(path);
  if (held == nullptr) return true;
  return held->kind.append ? try_append(path, *held) : try_rewrite(path, *held);
}

void write_all_held() {
  std::vector<std::string> paths;
  for (const auto& [path, held] : held_paths()) paths.push_back(path);
  for (const std::string& path : paths) write_held(path);
}

void write_all_held_at_stop() {
  write_all_held();
  for (const auto& [path, held] : held_paths()) {
    if (held.kind.append) {
      log_line("file " + path + ": " + records_of_absence(lines_in(held.rows) + held.let_go) +
               " not kept: it never opened for appending");
    } else {
      log_line("file " + path + ": what the run held for it was not kept: it never read cleanly");
    }
  }
  held_paths().clear();
}

HeldKind whole_file_kind(std::size_t max_bytes, unsigned mode) {
  return {.max_bytes = max_bytes, .mode = mode, .merge = merge_whole_file, .let_go_when_written = true};
}

bool write_or_hold(const std::string& path, std::string_view bytes, const HeldKind& kind) {
  if (write_file_atomic(path, bytes, kind.mode)) {
    held_paths().erase(path);
    return true;
  }
  hold_rows(path, kind) = std::string(bytes);
  return false;
}

void append_or_hold(const std::string& path, std::string_view lines, const HeldKind& kind) {
  const bool nothing_held = write_held(path);
  if (nothing_held && append_file(path, lines, kind.mode)) return;
  hold_rows(path, kind).append(lines);
  Held& held = *find_held(path);
  held.let_go += trim_to(held.rows, kind.max_bytes);
  // A folder missing since its root was refused is made now, and the lines go in.
  if (nothing_held) write_held(path);
}

void forget_held() { held_paths().clear(); }

}  // namespace platform
