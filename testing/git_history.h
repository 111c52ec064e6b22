#pragma once
// Reading a repository's history from a test, with real git and none of the
// user's settings.

#include <string>
#include <vector>

#include "platform/process.h"

namespace vesk_testing {

// git's output for `git -C <dir> <arguments>` (arguments already quoted).
// Its upkeep, if any, ends with the call, as the agent's own git runs do.
inline std::string git_output(const std::string& dir, const std::string& arguments) {
  platform::ShellOptions options;
  options.time_limit_s = 60;
  return platform::run_shell("GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C " +
                                 platform::shell_quote(dir).value_or("''") +
                                 " -c gc.autoDetach=false -c maintenance.autoDetach=false " + arguments +
                                 " 2>/dev/null",
                             options)
      .output;
}

// The full messages of the commits, newest first; empty without a repository.
inline std::vector<std::string> commit_messages(const std::string& dir) {
  std::vector<std::string> messages;
  const std::string log = git_output(dir, "log --format=%B%x00");
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\0', start)) != std::string::npos; start = end + 1) {
    std::string message = log.substr(start, end - start);
    while (!message.empty() && message.front() == '\n') message.erase(0, 1);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    messages.push_back(message);
  }
  return messages;
}

}  // namespace vesk_testing
