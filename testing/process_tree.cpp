#include "testing/process_tree.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/dir_listing.h"

namespace vesk_testing {

namespace {

// The fields after the command name of /proc/<pid>/stat: the state first, the
// parent second. The name stands in parentheses and may hold anything, so it
// ends at the last ')'.
// Read directly: a process can go between the listing and the read, and that
// is no file fault to be logged.
std::string stat_tail(pid_t pid) {
  std::string text;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  }
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 > text.size() ? "" : text.substr(close + 2);
}

}  // namespace

std::vector<pid_t> descendants_of(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  for (const std::string& name : platform::list_directory("/proc").value_or(std::vector<std::string>{})) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t child = static_cast<pid_t>(std::atol(name.c_str()));
    const std::string tail = stat_tail(child);
    if (tail.size() < 3) continue;
    children.emplace(static_cast<pid_t>(std::atol(tail.c_str() + 2)), child);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> todo = {pid};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      todo.push_back(it->second);
    }
  }
  return found;
}

bool process_running(pid_t pid) {
  const std::string tail = stat_tail(pid);
  return !tail.empty() && tail[0] != 'Z' && tail[0] != 'X';
}

bool none_running(const std::vector<pid_t>& pids, double limit_s) {
  const double give_up = platform::mono_seconds() + limit_s;
  for (;;) {
    if (std::none_of(pids.begin(), pids.end(), process_running)) return true;
    if (platform::mono_seconds() > give_up) return false;
    ::usleep(20000);
  }
}

pid_t ended_process_id() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return child;
}

}  // namespace vesk_testing
