#include "platform/held_writes.h"

#include <map>
#include <vector>

#include "platform/bounded_file.h"
#include "platform/files.h"

namespace platform {
namespace {

struct Held {
  HeldKind kind;
  std::string rows;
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

// Keeps the newest whole lines within the bound.
void trim_to(std::string& lines, std::size_t max_bytes) {
  if (lines.size() <= max_bytes) return;
  std::size_t cut = lines.size() - max_bytes;
  const std::size_t line_end = lines.find('\n', cut == 0 ? 0 : cut - 1);
  cut = line_end == std::string::npos ? lines.size() : line_end + 1;
  lines.erase(0, cut);
}

bool try_append(const std::string& path, Held& held) {
  make_folder_of(path, held.kind.folder_mode);
  if (!append_file(path, held.rows, held.kind.mode)) return false;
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

void append_or_hold(const std::string& path, std::string_view lines, const HeldKind& kind) {
  const bool nothing_held = write_held(path);
  if (nothing_held && append_file(path, lines, kind.mode)) return;
  std::string& held = hold_rows(path, kind);
  held.append(lines);
  trim_to(held, kind.max_bytes);
  // A folder missing since its root was refused is made now, and the lines go in.
  if (nothing_held) write_held(path);
}

void forget_held() { held_paths().clear(); }

}  // namespace platform
