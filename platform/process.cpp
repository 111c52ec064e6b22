#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/environment.h"
#include "platform/idle.h"
#include "platform/wait_stop.h"

extern char** environ;

namespace platform {
namespace {

constexpr int wait_slice_ms = 20;
constexpr double kill_after_s = 5;  // the "-k 5" of the command line below
// How long output is still read after the group has ended, for a process
// that left its group and keeps the pipe open: its output is not waited for.
constexpr double drain_after_exit_s = 0.2;
// Our own last resort when `timeout` is missing or fails to stop the child.
constexpr double backstop_extra_s = 10;
// How long members of a group that got SIGKILL may take to be gone (a
// process in the middle of a slow disk's write ends only once that returns).
constexpr double killed_gone_s = 5;

// Real time, never the clock seam: a test clock must not end a child early or
// keep one running for ever.
double monotonic_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// "timeout 0" means no limit at all, so the limit never falls below a millisecond.
double sane_limit(double seconds) {
  if (!(seconds >= 0.001)) return 0.001;
  return std::min(seconds, 1e8);
}

std::string limit_text(double seconds) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 3);
  return std::string(buffer, result.ptr);
}

const char* timeout_program() {
  if (::access("/usr/bin/timeout", X_OK) == 0) return "/usr/bin/timeout";
  if (::access("/bin/timeout", X_OK) == 0) return "/bin/timeout";
  return "timeout";  // looked up in PATH by the shell
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Restores SIGPIPE's old action when the run ends: a child that exits without
// reading its input must not end us through a write to the closed pipe.
struct IgnoreSigpipe {
  struct sigaction old{};
  IgnoreSigpipe() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &old);
  }
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &old, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;
};

std::string& test_prefix() {
  static std::string prefix;
  return prefix;
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Adds or replaces the entry of its name.
void put(std::vector<std::string>& environment, std::string entry) {
  for (std::string& old : environment) {
    if (name_of(old) == name_of(entry)) {
      old = std::move(entry);
      return;
    }
  }
  environment.push_back(std::move(entry));
}

void pass(std::vector<std::string>& environment, std::string_view name) {
  if (std::optional<std::string> value = env_lookup(name)) put(environment, std::string(name) + "=" + *value);
}

// Runs in the forked child: only calls that are safe between fork and exec.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, int in_fd, int out_fd, bool merge_stderr,
                             int niceness, pid_t parent) {
  // A group of its own, so that a stop or a time limit reaches everything
  // the command started. The parent's death sends SIGTERM to `timeout`
  // (which this shell becomes), and `timeout` hands it on to that group.
  ::setpgid(0, 0);
  if (niceness > 0) (void)::nice(niceness);
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
  if (::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0) ::_exit(127);
  if (merge_stderr && ::dup2(out_fd, STDERR_FILENO) < 0) ::_exit(127);
  // Descriptors that other code opened without close-on-exec (sockets of the
  // chat link) must not live on in the child.
  ::close_range(3, ~0U, 0);
  // Every signal as a new program finds it, whatever this process ignores:
  // SIGPIPE while it writes to a child, SIGXFSZ (a child under a file-size
  // limit ends as usual), and what the agent was started ignoring (nohup's
  // SIGHUP, a background job's SIGINT and SIGQUIT), which exec would hand on.
  struct sigaction deflt{};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &deflt, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve("/bin/sh", argv, envp);
  ::_exit(127);
}

int status_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return 128 + info.si_status;
  return -1;
}

// The child's end, seen without reaping it: while it is unreaped its process
// id, and so its group's id, cannot be taken by another process.
std::optional<int> ended_status(pid_t pid, bool& gone) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    gone = errno != EINTR;
    return std::nullopt;
  }
  if (info.si_pid != pid) return std::nullopt;
  return status_of(info);
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The group and state fields of a /proc/<pid>/stat line: they follow the
// command's name in parentheses, which may itself hold any byte.
bool running_member(const char* pid_name, pid_t group) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid_name);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // ended meanwhile
  char line[1024];
  const ssize_t n = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (n <= 0) return false;
  line[n] = '\0';
  const char* name_end = std::strrchr(line, ')');
  char state = 0;
  long parent = 0;
  long member_of = 0;
  if (name_end == nullptr || std::sscanf(name_end + 1, " %c %ld %ld", &state, &parent, &member_of) != 3) return false;
  return member_of == group && state != 'Z' && state != 'X';
}

// Whether a process of the group still runs. One that has ended but waits to
// be collected holds nothing any more (its lock files are gone with it),
// and its collector, the system's first process, may take seconds to come.
bool group_runs(pid_t group) {
  if (::kill(-group, 0) != 0 && errno != EPERM) return false;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;  // nothing tells a running member from an ended one
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    if (running_member(entry->d_name, group)) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

// Orphans of the group that came back to us (a subreaper, or the first
// process of a container) are ours to collect.
void collect_orphans(pid_t group) {
  while (::waitpid(-group, nullptr, WNOHANG) > 0) {
  }
}

// Whether nothing of the group runs any more, once its leader is collected;
// what of it ended as an orphan of ours is collected too.
bool group_ended(pid_t group) {
  collect_orphans(group);
  if (group_runs(group)) return false;
  collect_orphans(group);
  return true;
}

}  // namespace

// One started program: its group, its pipes and how far its ending has come.
struct ShellRun {
  pid_t pid = -1;  // leads the group; the group's id is the same
  int in_fd = -1;
  int out_fd = -1;
  std::string input;
  std::size_t input_at = 0;
  std::size_t output_cap = 0;
  double limit = 0;
  double started = 0;
  double backstop = 0;
  bool leader_reaped = false;
  bool ending = false;      // SIGTERM went to the group
  double term_sent_at = 0;
  bool kill_sent = false;   // SIGKILL followed it
  double kill_sent_at = 0;
  bool killed_by_us = false;
  bool group_gone = false;  // no member is left (or the last ones were given up)
  double group_gone_at = 0;
  ShellResult result;

  ~ShellRun() {
    close_fd(in_fd);
    close_fd(out_fd);
  }
};

namespace {

// The one way a group is ended: SIGTERM now, SIGKILL once the grace is over
// (end_step), and done once no member is left.
void begin_ending(ShellRun& run, double now) {
  if (run.ending) return;
  ::kill(-run.pid, SIGTERM);
  run.ending = true;
  run.term_sent_at = now;
}

void read_output(ShellRun& run) {
  char buffer[65536];
  // Bounded per look, so a child that writes without end still lets the
  // idle hook and the deadline run.
  for (int chunk = 0; chunk < 16 && run.out_fd >= 0; ++chunk) {
    const ssize_t n = ::read(run.out_fd, buffer, sizeof buffer);
    if (n > 0) {
      std::string& output = run.result.output;
      const std::size_t room = run.output_cap - std::min(run.output_cap, output.size());
      const std::size_t got = static_cast<std::size_t>(n);
      output.append(buffer, std::min(room, got));
      if (got > room) run.result.truncated = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    close_fd(run.out_fd);  // end of output, or an error that ends it
  }
}

void write_input(ShellRun& run) {
  if (run.in_fd < 0) return;
  const std::string_view left = std::string_view(run.input).substr(run.input_at);
  const ssize_t n = ::write(run.in_fd, left.data(), left.size());
  if (n > 0) run.input_at += static_cast<std::size_t>(n);
  if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || run.input_at >= run.input.size()) {
    close_fd(run.in_fd);
  }
}

void mark_gone(ShellRun& run, double now) {
  run.group_gone = true;
  run.group_gone_at = now;
}

// Once the leader has ended, by itself, by its limit or by a stop, nothing it
// started may run on: the rest of its group is ended the one way.
void leader_step(ShellRun& run, double now) {
  bool gone = false;
  if (const std::optional<int> status = ended_status(run.pid, gone)) {
    run.result.status = *status;
    reap(run.pid);
    run.leader_reaped = true;
    close_fd(run.in_fd);
    if (group_ended(run.pid)) {
      mark_gone(run, now);
    } else {
      begin_ending(run, now);
    }
  } else if (gone) {
    run.leader_reaped = true;  // nothing left to wait for
    mark_gone(run, now);
  } else if (!run.ending && wait_stop_asked()) {
    run.result.stopped = true;
    begin_ending(run, now);
  } else if (!run.ending && now > run.backstop) {
    run.killed_by_us = true;
    begin_ending(run, now);
  }
}

void end_step(ShellRun& run, double now) {
  if (run.leader_reaped && group_ended(run.pid)) {
    mark_gone(run, now);
    return;
  }
  if (!run.kill_sent && now - run.term_sent_at >= kChildEndGraceS) {
    ::kill(-run.pid, SIGKILL);
    run.kill_sent = true;
    run.kill_sent_at = now;
  } else if (run.kill_sent && now - run.kill_sent_at >= killed_gone_s) {
    mark_gone(run, now);  // stuck in the kernel: given up
  }
}

// One look: gives true once the run is over and its result final.
bool step(ShellRun& run) {
  read_output(run);
  write_input(run);
  const double now = monotonic_now();
  if (!run.leader_reaped) leader_step(run, now);
  if (run.ending && !run.group_gone) end_step(run, now);
  if (!run.group_gone) return false;
  return run.out_fd < 0 || now - run.group_gone_at > drain_after_exit_s;
}

// The wait between two looks: until output or room for input comes, at most
// a slice, with the idle hook.
void wait_slice(ShellRun& run) {
  pollfd fds[2];
  nfds_t count = 0;
  if (run.out_fd >= 0) fds[count++] = {run.out_fd, POLLIN, 0};
  if (run.in_fd >= 0) fds[count++] = {run.in_fd, POLLOUT, 0};
  idle_poll(fds, count, wait_slice_ms);
}

ShellResult finish(ShellRun& run) {
  close_fd(run.in_fd);
  close_fd(run.out_fd);
  ShellResult result = std::move(run.result);
  result.elapsed_s = monotonic_now() - run.started;
  if (!run.leader_reaped) result.status = -1;
  // `timeout` ends with 124 when the limit ran out, or with 137 once its
  // KILL had to follow; but so does a command that exits with 124 itself or
  // that a SIGKILL of its own ended (the out-of-memory killer, a kill -9),
  // and that is no timeout as long as the limit has not run out.
  result.timed_out = run.killed_by_us || (!result.stopped && (result.status == 124 || result.status == 137) &&
                                          result.elapsed_s >= run.limit);
  return result;
}

// Forks the command under `timeout` with its pipes; nullptr (and `stopped`
// set for a stop) when it cannot start.
std::unique_ptr<ShellRun> start_run(const std::string& command, const ShellOptions& options, bool& stopped) {
  stopped = false;
  if (command.find('\0') != std::string::npos) return nullptr;
  // After a stop nothing new starts.
  if (wait_stop_asked()) {
    stopped = true;
    return nullptr;
  }

  // The command and the limit travel as positional parameters, so nothing in
  // them is parsed twice by a shell.
  const double limit = sane_limit(options.time_limit_s);
  std::string script = "exec \"$0\" -k 5 \"$1\" /bin/sh -c \"$2\"";
  std::string program = timeout_program();
  std::string limit_arg = limit_text(limit);
  std::string command_arg = command;
  std::string sh = "/bin/sh";
  std::string dash_c = "-c";
  std::vector<char*> argv = {sh.data(),      dash_c.data(),    script.data(),
                             program.data(), limit_arg.data(), command_arg.data(), nullptr};
  std::vector<std::string> environment = options.environment.empty() ? child_environment() : options.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    close_fd(in_pipe[0]);
    close_fd(in_pipe[1]);
    return nullptr;
  }
  auto run = std::make_unique<ShellRun>();
  // Before the fork, so that the limit of `timeout`, which starts later, has
  // always run out by the time the wait has lasted as long.
  run->started = monotonic_now();
  run->limit = limit;
  run->backstop = run->started + limit + kill_after_s + backstop_extra_s;
  run->output_cap = options.output_cap;
  run->input = options.input;
  const int niceness = std::clamp(options.niceness, 0, 19);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    exec_child(argv.data(), envp.data(), in_pipe[0], out_pipe[1], options.merge_stderr, niceness, parent);
  }
  // Also here, so that the group exists before any signal is sent to it.
  if (pid > 0) ::setpgid(pid, pid);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  run->in_fd = in_pipe[1];
  run->out_fd = out_pipe[0];
  if (pid < 0) return nullptr;  // the record closes the pipes
  run->pid = pid;
  set_nonblocking(run->in_fd);
  set_nonblocking(run->out_fd);
  if (run->input.empty()) close_fd(run->in_fd);
  return run;
}

}  // namespace

std::vector<std::string> child_environment(std::initializer_list<std::string_view> passed,
                                           const std::vector<std::string>& set) {
  std::vector<std::string> environment = {"PATH=" + env_lookup("PATH").value_or("/usr/bin:/bin"),
                                          "LANG=" + env_lookup("LANG").value_or("C")};
  pass(environment, "TZ");
  if (environ != nullptr) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (name_of(*entry).starts_with("LC_")) pass(environment, name_of(*entry));
    }
  }
  for (std::string_view name : passed) pass(environment, name);
  if (!test_prefix().empty() && environ != nullptr) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view name = name_of(*entry);
      if (name.starts_with(test_prefix())) pass(environment, name);
    }
  }
  for (const std::string& entry : set) put(environment, entry);
  return environment;
}

void use_c_locale(std::vector<std::string>& environment) {
  std::erase_if(environment, [](const std::string& entry) { return name_of(entry).starts_with("LC_"); });
  put(environment, "LANG=C");
}

void pass_to_children_for_tests(std::string prefix) { test_prefix() = std::move(prefix); }

std::optional<std::string> shell_quote(std::string_view argument) {
  if (argument.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out = "'";
  for (char c : argument) {
    if (c == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string status_text(int status) {
  std::string told = "status " + std::to_string(status);
  const int signal = status - 128;
  if (signal <= 0 || signal >= NSIG) return told;
  const char* name = ::sigabbrev_np(signal);
  return told + " (as " + (name ? std::string("SIG") + name : "signal " + std::to_string(signal)) + ")";
}

ShellResult run_shell(const std::string& command, const ShellOptions& options) {
  ShellResult result;
  IgnoreSigpipe ignore_sigpipe;
  std::unique_ptr<ShellRun> run = start_run(command, options, result.stopped);
  if (!run) return result;
  while (!step(*run)) wait_slice(*run);
  return finish(*run);
}

ShellJob::ShellJob() = default;
ShellJob::~ShellJob() { (void)shell_job_end(*this); }
ShellJob::ShellJob(ShellJob&&) noexcept = default;
ShellJob& ShellJob::operator=(ShellJob&& other) noexcept {
  if (this != &other) {
    (void)shell_job_end(*this);
    run = std::move(other.run);
  }
  return *this;
}

bool shell_job_start(ShellJob& job, const std::string& command, const ShellOptions& options) {
  (void)shell_job_end(job);
  bool stopped = false;
  job.run = start_run(command, options, stopped);
  return job.run != nullptr;
}

bool shell_job_running(const ShellJob& job) { return job.run != nullptr; }

std::optional<ShellResult> shell_job_look(ShellJob& job) {
  if (!job.run) return std::nullopt;
  const IgnoreSigpipe ignore_sigpipe;
  if (!step(*job.run)) return std::nullopt;
  ShellResult result = finish(*job.run);
  job.run.reset();
  return result;
}

std::optional<ShellResult> shell_job_end(ShellJob& job) {
  if (!job.run) return std::nullopt;
  const IgnoreSigpipe ignore_sigpipe;
  ShellRun& run = *job.run;
  if (!run.leader_reaped && !run.ending) {
    run.result.stopped = true;
    begin_ending(run, monotonic_now());
  }
  while (!step(run)) wait_slice(run);
  ShellResult result = finish(run);
  job.run.reset();
  return result;
}

}  // namespace platform
