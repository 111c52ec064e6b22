#include "platform/process.h"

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
#include <vector>

#include "platform/environment.h"
#include "platform/idle.h"
#include "platform/wait_stop.h"

extern char** environ;

namespace platform {
namespace {

constexpr int wait_slice_ms = 20;
constexpr double kill_after_s = 5;  // the "-k 5" of the command line below
// How long output is still read after the child has ended, for a process
// that left its group and keeps the pipe open: its output is not waited for.
constexpr double drain_after_exit_s = 0.2;
// Our own last resort when `timeout` is missing or fails to stop the child.
constexpr double backstop_extra_s = 10;
// After a stop the child's group has this long to end on SIGTERM (git takes
// its lock files away) before it is killed.
constexpr double stop_grace_s = 2;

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
                             pid_t parent) {
  // A group of its own, so that a stop or a time limit reaches everything
  // the command started. The parent's death sends SIGTERM to `timeout`
  // (which this shell becomes), and `timeout` hands it on to that group.
  ::setpgid(0, 0);
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
  if (::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0) ::_exit(127);
  if (merge_stderr && ::dup2(out_fd, STDERR_FILENO) < 0) ::_exit(127);
  // Descriptors that other code opened without close-on-exec (sockets of the
  // chat link) must not live on in the child.
  ::close_range(3, ~0U, 0);
  struct sigaction deflt{};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  ::sigaction(SIGPIPE, &deflt, nullptr);
  ::sigaction(SIGXFSZ, &deflt, nullptr);  // a child under a file-size limit ends as usual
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
  if (command.find('\0') != std::string::npos) return result;
  // After a stop nothing new starts.
  if (wait_stop_asked()) {
    result.stopped = true;
    return result;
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
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    close_fd(in_pipe[0]);
    close_fd(in_pipe[1]);
    return result;
  }
  IgnoreSigpipe ignore_sigpipe;
  // Before the fork, so that the limit of `timeout`, which starts later, has
  // always run out by the time the wait has lasted as long.
  const double started = monotonic_now();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(argv.data(), envp.data(), in_pipe[0], out_pipe[1], options.merge_stderr, parent);
  // Also here, so that the group exists before any signal is sent to it.
  if (pid > 0) ::setpgid(pid, pid);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  int in_fd = in_pipe[1];
  int out_fd = out_pipe[0];
  if (pid < 0) {
    close_fd(in_fd);
    close_fd(out_fd);
    return result;
  }
  set_nonblocking(in_fd);
  set_nonblocking(out_fd);

  std::string_view input = options.input;
  if (input.empty()) close_fd(in_fd);
  const double backstop = started + limit + kill_after_s + backstop_extra_s;
  bool reaped = false;
  bool killed_by_us = false;
  bool stop_killed = false;
  double stop_sent_at = 0;
  double reaped_at = 0;
  char buffer[65536];

  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    idle_poll(fds, count, wait_slice_ms);

    // Bounded per turn, so a child that writes without end still lets the
    // idle hook and the deadline run.
    for (int chunk = 0; chunk < 16 && out_fd >= 0; ++chunk) {
      const ssize_t n = ::read(out_fd, buffer, sizeof buffer);
      if (n > 0) {
        const std::size_t room = options.output_cap - std::min(options.output_cap, result.output.size());
        const std::size_t got = static_cast<std::size_t>(n);
        result.output.append(buffer, std::min(room, got));
        if (got > room) result.truncated = true;
        continue;
      }
      if (n < 0 && (errno == EINTR)) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      close_fd(out_fd);  // end of output, or an error that ends it
    }

    if (in_fd >= 0) {
      const ssize_t n = ::write(in_fd, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || input.empty()) close_fd(in_fd);
    }

    const double now = monotonic_now();
    if (!reaped) {
      bool gone = false;
      if (const std::optional<int> status = ended_status(pid, gone)) {
        result.status = *status;
        // However the child ended, by itself, by its limit or by a stop, it
        // takes the rest of its group along: nothing it started runs on after
        // the wait. Still unreaped, it keeps the group's id from being reused.
        ::kill(-pid, SIGKILL);
        reap(pid);
        reaped = true;
        reaped_at = now;
        close_fd(in_fd);
      } else if (gone) {
        break;  // nothing left to wait for
      } else if (!result.stopped && wait_stop_asked()) {
        ::kill(-pid, SIGTERM);
        result.stopped = true;
        stop_sent_at = now;
      } else if (result.stopped && !stop_killed && now - stop_sent_at > stop_grace_s) {
        ::kill(-pid, SIGKILL);
        stop_killed = true;
      } else if (now > backstop && !killed_by_us) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        killed_by_us = true;
      }
    }
    if (reaped && (out_fd < 0 || now - reaped_at > drain_after_exit_s)) break;
  }
  close_fd(in_fd);
  close_fd(out_fd);

  result.elapsed_s = monotonic_now() - started;
  if (!reaped) result.status = -1;
  // `timeout` ends with 124 when the limit ran out, or with 137 once its
  // KILL had to follow; but so does a command that exits with 124 itself or
  // that a SIGKILL of its own ended (the out-of-memory killer, a kill -9),
  // and that is no timeout as long as the limit has not run out.
  result.timed_out = killed_by_us || (!result.stopped && (result.status == 124 || result.status == 137) &&
                                      result.elapsed_s >= limit);
  return result;
}

}  // namespace platform
