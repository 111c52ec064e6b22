#pragma once
// Shared by the tests of the workspace tools: a scratch base folder whose name
// holds a quote and a blank (so every path in a shell command must be quoted),
// and a way to call a tool as someone who may not write in the workspace.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/temp.h"
#include "tools/run_tool.h"

namespace tools::workspace_test {

struct ScratchBase {
  ScratchBase() : root("wstest") {
    if (!root.path.empty()) {
      base = root.path + "/it's a base";
      ::mkdir(base.c_str(), 0755);
    }
  }
  bool ok() const { return platform::is_directory(base); }
  std::string workspace() const { return base + "/workspace"; }
  std::string file(const std::string& name) const { return workspace() + "/" + name; }
  std::string content(const std::string& name) const {
    return platform::read_file(file(name)).value_or("<unreadable>");
  }
  void put(const std::string& name, const std::string& bytes) const {
    platform::make_dirs(workspace(), 0755);
    platform::write_file(file(name), bytes);
  }

  platform::TempDir root;
  std::string base;
};

// One call through the executor, with no model server, in the scratch base.
inline std::string tool(const ScratchBase& scratch, std::string_view name, std::string_view argument) {
  std::string out;
  run_tool(name, argument, "", scratch.base, out);
  return out;
}

// The names in a folder, "." and ".." included.
inline std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) names.insert(entry->d_name);
    ::closedir(d);
  }
  return names;
}

inline int line_count(std::string_view text) {
  int lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Runs the call with the workspace folder made read-only and gives what it
// appended. Root writes anywhere, so under root the call runs in a child
// process that has given up root first.
inline std::string call_in_read_only_workspace(const ScratchBase& scratch,
                                               const std::function<void(std::string&)>& call) {
  ::chmod(scratch.root.path.c_str(), 0755);
  ::chmod(scratch.workspace().c_str(), 0555);
  std::string out;
  if (::geteuid() != 0) {
    call(out);
  } else {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "<no pipe>";
    const pid_t pid = ::fork();
    if (pid < 0) return "<no fork>";
    if (pid == 0) {
      ::close(pipe_fds[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      call(out);
      const bool sent = ::write(pipe_fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
      ::_exit(sent ? 0 : 4);
    }
    ::close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out = "<child failed>";
  }
  ::chmod(scratch.workspace().c_str(), 0755);
  return out;
}

}  // namespace tools::workspace_test
