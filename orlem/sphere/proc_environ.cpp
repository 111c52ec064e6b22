/*
 * Reads the environment the process started with from /proc/self/environ and looks up one name in
 * it. proc_environ_get reads the whole file, then hands the block to environ_block_get, which
 * scans any block of zero-separated entries.
 */
#include "orlem/sphere/proc_environ.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orlem {
namespace {

constexpr std::size_t kReadStep = 1 << 20;

// The whole file, read in 1 MiB steps until end of file; false on any failure.
bool read_environ(std::string& block) {
  const int fd = ::open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info{};
  // A directory would open but never yield contents, so it fails here.
  bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  while (ok) {
    const std::size_t used = block.size();
    block.resize(used + kReadStep);
    const ssize_t got = ::read(fd, block.data() + used, kReadStep);
    // An interrupted read drops the grown space and tries again instead of ending the loop.
    if (got < 0 && errno == EINTR) {
      block.resize(used);
      continue;
    }
    block.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got <= 0) {
      // A read of 0 bytes is end of file and success; a negative one is failure.
      ok = got == 0;
      break;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool environ_block_get(std::string_view block, std::string_view name, std::string& value) {
  value.clear();
  while (!block.empty()) {
    const std::size_t end = block.find('\0');
    const std::string_view entry = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    // The '=' must follow the name at once, so looking up PATH skips PATHX=1 and any entry without
    // '='.
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.substr(0, name.size()) == name) {
      value.assign(entry.substr(name.size() + 1));
      return true;
    }
  }
  return false;
}

bool proc_environ_get(std::string_view name, std::string& value) {
  value.clear();
  std::string block;
  if (!read_environ(block)) return false;
  return environ_block_get(block, name, value);
}

}  // namespace orlem
