/*
 * Runs a callable in a forked child with only the soft file-size limit lowered. The child's
 * standard output and the callable's returned string travel back through two separate pipes. The
 * parent closes its write ends so that reading sees end of file, drains both pipes, then reaps the
 * child; the run counts as ended only on exit status zero.
 */
#include "testing/file_size_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/output.h"

namespace vesk_testing {
namespace {

std::string read_to_end(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried; end of file or any other error stops.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

LimitedRun under_file_size_limit(uint64_t bytes, const std::function<std::string()>& piece) {
  LimitedRun run;
  int out[2];
  int result[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  if (::pipe2(result, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  platform::flush_output();  // nothing of the parent's is written twice
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    ::close(result[0]);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    // Exit status 3 marks a failed setup and 4 a failed result write, and both leave ended false.
    if (::dup2(out[1], STDOUT_FILENO) < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    platform::ignore_file_size_signal();
    const std::string found = piece();
    platform::flush_output();
    ::_exit(platform::write_all(result[1], found) ? 0 : 4);
  }
  ::close(out[1]);
  ::close(result[1]);
  if (child < 0) {
    ::close(out[0]);
    ::close(result[0]);
    return run;
  }
  // The finding is small and waits in its pipe while the log lines, however
  // many, are read.
  run.out = read_to_end(out[0]);
  run.result = read_to_end(result[0]);
  int status = 0;
  // Retries while waitpid is interrupted by a signal.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace vesk_testing
