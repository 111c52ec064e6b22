#pragma once
// Outside programs, always through "/bin/sh -c". Commands are built by the caller
// with shell_quote around every argument. A program never inherits the agent's
// environment (it holds the chat token and the password), a descriptor of
// the agent's beyond its standard input, output and error, nor a signal the
// agent ignores or blocks.

#include <cstddef>
#include <initializer_list>
#include <memory>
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
  // Added to the agent's nice value for the child and all it starts (0 to
  // 19): work that only tidies leaves the cores to the agent and its peers.
  int niceness = 0;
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

// How long a child's process group has to end on SIGTERM (git takes its lock
// and temporary files away) before what is left of it is killed.
inline constexpr double kChildEndGraceS = 2;

// Runs the command, waits for it (calling the idle hook while it waits) and
// gives its status and captured output. The command leads a process group of
// its own under `timeout`, which gets SIGTERM when the agent dies (and hands
// it on to that group), so a killed agent leaves nothing running.
//
// A group is always ended the same way, whatever ends it (its limit, the
// stop of wait_stop.h, or the command's end leaving processes behind in it):
// SIGTERM to the whole group, kChildEndGraceS for it to clean up, SIGKILL to
// what is left, and the call returns only once no member of the group is
// left (a member that even SIGKILL cannot end within 5 s, stuck in the
// kernel, is given up). After a stop nothing is started any more.
ShellResult run_shell(const std::string& command, const ShellOptions& options = {});

// A program that runs beside the event loop under run_shell's rules (limit,
// output cap, stop, the ending of its group), for work that may take minutes
// and must hold nothing meanwhile. The record is the caller's; dropping it
// ends the program as shell_job_end does.
struct ShellRun;
struct ShellJob {
  ShellJob();
  ~ShellJob();
  ShellJob(ShellJob&&) noexcept;
  ShellJob& operator=(ShellJob&&) noexcept;
  std::unique_ptr<ShellRun> run;  // nullptr while none runs
};

// Starts the command as run_shell would and returns at once. False when it
// could not start (a NUL in it, no process, the stop already asked); the job
// then holds nothing. A job that still runs is ended first.
bool shell_job_start(ShellJob& job, const std::string& command, const ShellOptions& options = {});

// Whether the job holds a program that has not been collected yet.
bool shell_job_running(const ShellJob& job);

// Looks at the job without waiting: reads what it wrote, ends it at its limit
// or the stop, and once no member of its group is left gives its result (and
// holds nothing more). nullopt while it runs, and for a job that holds none.
std::optional<ShellResult> shell_job_look(ShellJob& job);

// Ends the job now by the one ending of a group and gives its result, marked
// `stopped` unless it had already ended by itself; nullopt for a job that
// holds none. Waits at most the grace and the kill's wait.
std::optional<ShellResult> shell_job_end(ShellJob& job);

}  // namespace platform
