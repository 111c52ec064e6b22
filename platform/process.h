#pragma once
// Outside programs, always through "/bin/sh -c". Commands are built by the caller
// with shell_quote around every argument. A program never inherits the agent's
// environment (it holds the chat token and the password) nor a descriptor of
// the agent's beyond its standard input, output and error.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The standard single-quote escaping: 'it'\''s'. nullopt for an argument that
// holds a NUL byte, which no shell argument can carry.
std::optional<std::string> shell_quote(std::string_view argument);

struct ShellResult {
  int status = -1;        // exit status; 128 + signal when killed; -1 when it could not start
  std::string output;     // standard output (and standard error when merged), at most the cap
  bool truncated = false; // more output came than the cap
  bool timed_out = false; // the time limit ended it (a signal before it is no timeout)
  bool stopped = false;   // the stop (wait_stop.h) ended it, or kept it from starting
  double elapsed_s = 0;   // real time from the start to the end of the wait
};

// An exit status as it is told: "status 3", and for a status that a signal
// gives (128 + its number, 129 to 192) also the signal it stands for,
// "status 137 (as SIGKILL)", "status 170 (as signal 42)". The shell hands a
// signal on as that number, which a program may also exit with itself, so the
// signal is never told as one known to have come.
std::string status_text(int status);

struct ShellOptions {
  double time_limit_s = 600;        // run under "timeout -k 5 <limit>"
  std::size_t output_cap = 1 << 20; // bytes of output kept; the rest is read and dropped
  bool merge_stderr = false;        // 2>&1
  std::string input;                // written to standard input, then closed
  // The child's whole environment, "NAME=value" entries; empty means
  // child_environment().
  std::vector<std::string> environment;
};

// The environment of a program that the agent starts: PATH (the agent's, else
// "/usr/bin:/bin"), the agent's locale (LANG, else LANG=C, and every LC_*
// variable: a locale is no secret) and TZ when set (a clock keeps the agent's
// zone), then each variable named in `passed` that the agent's environment
// holds, then the "NAME=value" entries of `set`. A later entry of a name
// replaces an earlier one; nothing else of the agent's environment is ever
// handed on.
std::vector<std::string> child_environment(std::initializer_list<std::string_view> passed = {},
                                           const std::vector<std::string>& set = {});

// The C locale in an environment of child_environment: LANG=C and no LC_*
// entry, for a program whose output is read by machine (git).
void use_c_locale(std::vector<std::string>& environment);

// For tests: every variable whose name starts with the prefix is handed on
// as well, so that stand-ins of outside programs can be steered ("" stops it).
void pass_to_children_for_tests(std::string prefix);

// Runs the command, waits for it (calling the idle hook while it waits) and
// gives its status and captured output. The command leads a process group of
// its own under `timeout`, which gets SIGTERM when the agent dies (and hands
// it on to that group), so a killed agent leaves nothing running. Once the
// command has ended, by itself, by its time limit or by the stop
// (wait_stop.h), every process still in its group is killed before this
// returns; a stop ends the group with SIGTERM and, 2 s later, SIGKILL, so the
// wait returns within a few seconds.
// After a stop nothing is started any more.
ShellResult run_shell(const std::string& command, const ShellOptions& options = {});

}  // namespace platform
