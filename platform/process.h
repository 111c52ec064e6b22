#pragma once
// Outside programs, always through "/bin/sh -c". Commands are built by the caller
// with shell_quote around every argument.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The standard single-quote escaping: 'it'\''s'. nullopt for an argument that
// holds a NUL byte, which no shell argument can carry.
std::optional<std::string> shell_quote(std::string_view argument);

struct ShellResult {
  int status = -1;        // exit status; 128 + signal when killed; -1 when it could not start
  std::string output;     // standard output (and standard error when merged), at most the cap
  bool truncated = false; // more output came than the cap
  bool timed_out = false; // the time limit ended it
};

struct ShellOptions {
  double time_limit_s = 600;        // run under "timeout -k 5 <limit>"
  std::size_t output_cap = 1 << 20; // bytes of output kept; the rest is read and dropped
  bool merge_stderr = false;        // 2>&1
  std::string input;                // written to standard input, then closed
};

// Runs the command, waits for it (calling the idle hook while it waits) and
// gives its status and captured output.
ShellResult run_shell(const std::string& command, const ShellOptions& options = {});

}  // namespace platform
