#include "tools/workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "env/base/ascii.h"

namespace tools {
namespace {

constexpr std::size_t kMaxNameBytes = 180;

bool is_refused_byte(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '\\' || c == '\'' || c == '"';
}

// At most max_bytes of a regular file. It is opened without blocking, so a
// pipe placed in the workspace is seen for what it is before anything waits on it.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes,
                                             int extra_flags = 0) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  std::optional<std::string> content;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) content.emplace();
  char buffer[65536];
  while (content && content->size() < max_bytes) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, max_bytes - content->size()));
    if (n == 0) break;
    if (n > 0) {
      content->append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      content.reset();
    }
  }
  ::close(fd);
  return content;
}

}  // namespace

bool is_safe_workspace_path(std::string_view name) {
  name = base::trim_blanks(name);
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (name.front() == '/' || name.front() == '~' || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    if (is_refused_byte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string make_workspace_dir(std::string_view workspace_base) {
  std::string dir(workspace_base);
  dir += "/workspace";
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

std::optional<std::string> read_workspace_file(const std::string& path) {
  std::optional<std::string> content = read_regular_file(path, kWorkspaceFileCap + 1);
  if (content && content->size() > kWorkspaceFileCap) return std::nullopt;
  return content;
}

std::optional<std::string> read_workspace_head(const std::string& path, std::size_t max_bytes) {
  return read_regular_file(path, max_bytes);
}

std::optional<std::string> read_unlinked_head(const std::string& path, std::size_t max_bytes) {
  return read_regular_file(path, max_bytes, O_NOFOLLOW);
}

}  // namespace tools
