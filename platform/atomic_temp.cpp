/*
 * Recognizes and sweeps the leftover temporaries of atomic rewrites. atomic_temp_stem builds this
 * process's name prefix. atomic_temp_writer parses an entry name back to its writer's id, reading
 * from the end. remove_dead_atomic_temps walks folders through open descriptors and unlinks
 * regular files whose parsed writer no longer runs.
 */
#include "platform/atomic_temp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/dir_listing.h"
#include "platform/file_open.h"
#include "platform/numbers.h"

namespace platform {
namespace {

constexpr std::string_view kMark = ".tmp-";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the run of digits that ends at `end` starts.
std::size_t digits_start(std::string_view text, std::size_t end) {
  while (end > 0 && is_digit(text[end - 1])) --end;
  // When no digit precedes end, this returns end itself, which callers read as "no digits".
  return end;
}

// Only ids above 0 are asked about (0 and -1 would name groups). EPERM: it
// runs, as another user.
bool writer_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::string atomic_temp_stem(std::string_view name) {
  return "." + std::string(name) + std::string(kMark) + std::to_string(static_cast<long>(::getpid())) + "-";
}

std::optional<pid_t> atomic_temp_writer(std::string_view entry) {
  // Read from the end: the name of the file itself may hold ".tmp-".
  const std::size_t counter = digits_start(entry, entry.size());
  // For ".a.tmp-7-12", counter is 9, the character before it is '-', so pid_end is 8. A name with
  // no trailing digits, or with nothing before them, is refused.
  if (counter == entry.size() || counter == 0 || entry[counter - 1] != '-') return std::nullopt;
  const std::size_t pid_end = counter - 1;
  const std::size_t pid_start = digits_start(entry, pid_end);
  // With kMark 5 long, pid_start must be at least 7: a dot, one name character and the mark. So
  // "..tmp-4242-1", with pid_start 6, is refused.
  if (pid_start == pid_end || pid_start < kMark.size() + 2) return std::nullopt;
  if (entry.front() != '.' || entry.substr(pid_start - kMark.size(), kMark.size()) != kMark) return std::nullopt;
  const std::optional<int64_t> pid = parse_int64(entry.substr(pid_start, pid_end - pid_start));
  // Ids of zero or below never reach writer_runs, and an id above pid_t's maximum is refused
  // rather than wrapped by the cast.
  if (!pid || *pid <= 0 || *pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

void remove_dead_atomic_temps(const std::string& folder, int depth) {
  // FileLinks::refuse makes a folder that is itself a link fail to open, so the sweep passes it
  // over.
  OpenFile opened = open_folder(folder, FileLinks::refuse);
  if (opened.status != FileOpened::ok) return;
  const std::optional<std::vector<std::string>> names = list_open_folder(opened.fd);
  if (!names) return;
  for (const std::string& name : *names) {
    if (name == ".git") continue;
    struct stat info{};
    // AT_SYMLINK_NOFOLLOW classes a link as a link and not as its target, so neither branch below
    // takes it.
    if (::fstatat(opened.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // Files are swept at depth 0 but no subfolder is entered. So depth 2 from store sweeps
      // store/a/b and leaves store/a/b/c.
      if (depth > 0) remove_dead_atomic_temps(folder + "/" + name, depth - 1);
    } else if (S_ISREG(info.st_mode)) {
      const std::optional<pid_t> writer = atomic_temp_writer(name);
      // A failed unlink is ignored. A file whose writer runs, this process included, stays.
      if (writer && !writer_runs(*writer)) (void)::unlinkat(opened.fd, name.c_str(), 0);
    }
  }
}

}  // namespace platform
