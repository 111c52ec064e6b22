/*
 * Runs a piece of work as the unprivileged account kNobody. run_as_nobody forks, the child drops
 * groups, group and user for good and writes the work's result into a pipe, and the parent reads
 * it back and turns the child's exit status into a reason. as_ordinary_user and on_every_road
 * choose between running here and in such a child by the effective user id. as_nobody_command and
 * give_to_nobody prepare a program the test starts itself and the files it needs. When this
 * process is not root, none of them changes account.
 */
#include "testing/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace vesk_testing {
namespace {

bool drop_to_nobody() {
  // The order matters: supplementary groups and group ids can only be changed while still root, so
  // the user id goes last. The final geteuid check confirms the drop took effect.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0 && ::geteuid() == kNobody;
}

}  // namespace

std::optional<std::string> run_as_nobody(const std::function<std::string()>& work, std::string* why) {
  // Stores the reason when the caller asked for one and gives nullopt.
  auto fail = [why](const char* reason) -> std::optional<std::string> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  if (::geteuid() != 0) return fail("not root: this process cannot drop to another account");
  int fds[2];
  // O_CLOEXEC keeps the pipe ends from being inherited by any program the work starts.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail("no pipe");
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return fail("no fork");
  }
  if (child == 0) {
    ::close(fds[0]);
    // Exit code 3 means the drop failed and 4 means the result could not be written. _exit skips
    // the parent's atexit handlers and does not flush stdio buffers copied by fork.
    if (!drop_to_nobody()) ::_exit(3);
    const bool sent = platform::write_all(fds[1], work());
    ::_exit(sent ? 0 : 4);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[65536];
  // The whole result is read before waitpid, so a result larger than the pipe can hold cannot
  // leave the child blocked while the parent waits. Reads interrupted by a signal are retried.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit code 4 and any other non-zero code both count as a result that was not handed back.
  if (!WIFEXITED(status)) return fail("the child was killed");
  if (WEXITSTATUS(status) == 3) return fail("the child could not drop to nobody");
  if (WEXITSTATUS(status) != 0) return fail("the child could not hand back its result");
  return result;
}

std::optional<std::string> as_ordinary_user(const std::function<std::string()>& work, std::string* why) {
  // As root the work goes to a child; otherwise it runs in this process and cannot fail here.
  if (::geteuid() == 0) return run_as_nobody(work, why);
  return work();
}

std::vector<RoadResult> on_every_road(const std::function<std::string()>& work) {
  const bool root = ::geteuid() == 0;
  // The first entry always runs in this process, so as root the work runs twice: here and as
  // nobody.
  std::vector<RoadResult> results = {{root ? "root" : "ordinary user", work()}};
  if (root) {
    std::string why;
    std::optional<std::string> dropped = run_as_nobody(work, &why);
    results.push_back({"nobody (dropped from root)", dropped.value_or("(no result: " + why + ")")});
  }
  return results;
}

std::vector<std::string> as_nobody_command() {
  if (::geteuid() != 0) return {};
  const std::string id = std::to_string(kNobody);
  // The "--" ends setpriv's options, so the program's own words that follow are not read as
  // options.
  return {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
}

bool give_to_nobody(const std::string& path) {
  if (::geteuid() != 0) return true;
  // lchown changes a link itself and never what it points to.
  if (::lchown(path.c_str(), kNobody, kNobody) != 0) return false;
  std::error_code error;
  // symlink_status keeps a link to a folder from being treated as a folder, so only a real folder
  // is walked.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return true;
  // The walk does not enter linked folders by default. Any failure to walk or to change an owner
  // stops it and gives false.
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (::lchown(it->path().c_str(), kNobody, kNobody) != 0) return false;
  }
  return !error;
}

}  // namespace vesk_testing
