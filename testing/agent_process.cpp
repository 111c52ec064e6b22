/*
 * Runs a program as a child process with its standard output and error on two pipes, and gathers
 * what it writes into `out` and `err` while a test waits. The constructor forks and execs.
 * wait_for, wait_for_text and wait_exit all read through read_some, which polls both pipes and
 * closes each one at its end. The exit status is reaped once and kept in status_, so stop,
 * wait_exit and the destructor never wait twice; the destructor kills a child that was never
 * reaped.
 */
#include "testing/agent_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"

namespace vesk_testing {

namespace {

// The pointers point into `texts` and end with the null that execve needs; they stay valid only
// while those strings are neither changed nor destroyed.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

AgentProcess::AgentProcess(const std::string& program, std::vector<std::string> environment, const std::string& cwd,
                           const std::vector<std::string>& arguments, int output_pipe_bytes) {
  int out[2];
  int err[2];
  // Both pipes are close-on-exec, so the child keeps only the copies that dup2 puts on 1 and 2.
  // When a pipe fails, child_ stays -1 and pid() reports it.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (output_pipe_bytes > 0) (void)fcntl(out[0], F_SETPIPE_SZ, output_pipe_bytes);
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = c_strings(words);
  std::vector<char*> envp = c_strings(environment);
  child_ = fork();
  if (child_ == 0) {
    // In the child, exit code 126 means chdir failed and 127 means execve failed; wait_exit
    // reports these numbers as the status.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent closes its write ends, so its reads see end of file once the child has closed its
  // own copies.
  close(out[1]);
  close(err[1]);
  fds_[0] = out[0];
  fds_[1] = err[0];
}

AgentProcess::~AgentProcess() {
  // A negative status_ means the child was not reaped yet; killing it and waiting leaves no zombie
  // behind.
  if (child_ > 0 && status_ < 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  for (const int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

// Each round reads for up to 50 ms, so `done` is checked again at least that often. A condition
// that already holds returns true even with a limit of 0.
bool AgentProcess::wait_for(const std::function<bool()>& done, double limit_s) {
  const double give_up = platform::mono_seconds() + limit_s;
  while (!done()) {
    if (platform::mono_seconds() > give_up) return false;
    read_some(50);
  }
  return true;
}

bool AgentProcess::wait_for_text(const std::string& text, double limit_s, int times) {
  return wait_for([&] { return count(text) >= times; }, limit_s);
}

int AgentProcess::count(const std::string& text) const {
  int n = 0;
  // The search goes on one byte past each match, so matches can overlap: "aa" counts 2 in "aaa".
  for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

int AgentProcess::wait_exit(double limit_s) {
  if (child_ <= 0) return -1;
  if (status_ >= 0) return status_;
  const double give_up = platform::mono_seconds() + limit_s;
  // Output that is held is not read to its end: standard error's end tells the exit.
  while (((fds_[0] >= 0 && !output_held_) || fds_[1] >= 0) && platform::mono_seconds() < give_up) read_some(100);
  // Closed pipes come a moment before the child can be reaped; on a busy
  // machine that moment can be long, so it gets what is left of the limit,
  // and a few seconds at least.
  int status = 0;
  pid_t reaped = waitpid(child_, &status, WNOHANG);
  // Example: with a limit already spent, reap_by is five seconds from now.
  const double reap_by = std::max(give_up, platform::mono_seconds() + 5);
  while (reaped == 0 && platform::mono_seconds() < reap_by) {
    read_some(20);
    reaped = waitpid(child_, &status, WNOHANG);
  }
  if (reaped == 0) {
    kill(child_, SIGKILL);
    waitpid(child_, &status, 0);
  }
  // Example: a child killed by SIGKILL (9) gets status 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

int AgentProcess::stop() {
  if (child_ <= 0) return -1;
  // A child that was already reaped gets no signal; wait_exit returns the status it stored.
  if (status_ < 0) kill(child_, SIGTERM);
  return wait_exit(stop_limit_s);
}

int AgentProcess::output_bytes_waiting() const {
  int bytes = 0;
  // Gives 0 when the pipe is closed or the ioctl fails.
  return fds_[0] >= 0 && ioctl(fds_[0], FIONREAD, &bytes) == 0 ? bytes : 0;
}

void AgentProcess::read_some(int wait_ms) {
  // Holding the output puts -1 in the poll set, and poll skips that entry, so only standard error
  // wakes the wait.
  pollfd fds[2] = {{output_held_ ? -1 : fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
  if (poll(fds, 2, wait_ms) <= 0) return;
  std::string* sinks[2] = {&out, &err};
  for (int i = 0; i < 2; ++i) {
    if (fds_[i] < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = read(fds_[i], buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    } else {
      close(fds_[i]);
      fds_[i] = -1;
    }
  }
}

}  // namespace vesk_testing
