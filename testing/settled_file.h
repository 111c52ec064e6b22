#pragma once
// For tests of readers that keep a copy of a file while it stays the same
// version: a file just written is too new for its copy to be kept (another
// write within the time-stamp tick could look the same), so a test that wants
// the kept copy in use dates the file's modification back first.

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

namespace vesk_testing {

// Sets the file's modification time `seconds_ago` before now (an hour by
// default; another value gives another version of the same bytes). True on
// success.
inline bool settle_file(const std::string& path, long seconds_ago = 3600) {
  struct timespec times[2]{};
  clock_gettime(CLOCK_REALTIME, &times[1]);
  times[1].tv_sec -= seconds_ago;
  times[0] = times[1];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace vesk_testing
