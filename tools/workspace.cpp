/*
 * Guards the scratch workspace. It screens names the model gives, makes the folder, and resolves a
 * name to a path that stays inside it. Files are read through bounded readers, and each kind of
 * failure becomes nullopt.
 */
#include "tools/workspace.h"

#include <utility>

#include "env/base/ascii.h"
#include "platform/bounded_file.h"
#include "platform/files.h"

namespace tools {
namespace {

constexpr std::size_t kMaxNameBytes = 180;

bool is_refused_byte(unsigned char c) {
  // Control bytes, DEL, the backslash and both quotes are refused; bytes from 0x80 up pass, so
  // UTF-8 names are allowed.
  return c < 0x20 || c == 0x7F || c == '\\' || c == '\'' || c == '"';
}

// The content of a file that was read, else nothing (a refusal has had its
// log line).
std::optional<std::string> content_of(platform::BoundedFile file) {
  if (file.status != platform::FileRead::ok) return std::nullopt;
  return std::move(file.bytes);
}

}  // namespace

bool is_safe_workspace_path(std::string_view name) {
  name = base::trim_blanks(name);
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  // A leading '.' also rules out hidden names and "./x".
  if (name.front() == '/' || name.front() == '~' || name.front() == '.') return false;
  // ".." is refused anywhere, even inside a longer part such as "a..b".
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    if (is_refused_byte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string make_workspace_dir(std::string_view workspace_base) {
  std::string dir(workspace_base);
  dir += "/workspace";
  (void)platform::make_dir(dir, 0755);  // a failure shows as files that cannot be opened there
  return dir;
}

std::optional<std::string> inside_workspace(const std::string& workspace, std::string_view name) {
  platform::InsidePath inside = platform::resolve_inside(workspace, name);
  // Any status but ok gives nothing, so a refusal and a missing folder look alike to callers.
  if (inside.status != platform::FileOpened::ok) return std::nullopt;
  return std::move(inside.path);
}

std::optional<std::string> read_workspace_file(const std::string& path) {
  return content_of(platform::read_file_bounded(path, kWorkspaceFileCap));
}

std::optional<std::string> read_workspace_head(const std::string& path, std::size_t max_bytes,
                                               platform::FileLinks links) {
  return content_of(platform::read_file_head(path, max_bytes, links));
}

}  // namespace tools
