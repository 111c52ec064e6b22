#pragma once
// For tests of readers that keep a copy of a file while it stays the same
// version: a file just written or changed is too new for its copy to be kept
// (another write within the time-stamp tick could look the same), so a test
// that wants the kept copy in use dates the file's modification back and
// waits until its change time, which cannot be set back, is old enough too.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace vesk_testing {

inline int64_t nanos_now() {
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Sets the file's modification (and access) time to the nanosecond. True on
// success.
inline bool set_modified_ns(const std::string& path, int64_t modified_ns) {
  struct timespec times[2]{};
  times[1].tv_sec = static_cast<time_t>(modified_ns / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(modified_ns % 1'000'000'000);
  times[0] = times[1];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Waits until the file's change time is past the settle window of
// platform/bounded_file (two seconds), its modification time left alone.
// True once it is; false when the file is gone or the generous deadline passed.
inline bool wait_until_settled(const std::string& path) {
  constexpr int64_t kSettledNs = 2'100'000'000;  // a little over the window
  constexpr int kDeadlineMs = 60'000;
  for (int waited_ms = 0; waited_ms < kDeadlineMs; waited_ms += 50) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (nanos_now() - (int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec) >= kSettledNs) return true;
    struct timespec pause{0, 50'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

// Sets the file's modification time `seconds_ago` before now (an hour by
// default; another value gives another version of the same bytes), then waits
// until it is settled. True on success.
inline bool settle_file(const std::string& path, long seconds_ago = 3600) {
  return set_modified_ns(path, nanos_now() - int64_t{seconds_ago} * 1'000'000'000) && wait_until_settled(path);
}

}  // namespace vesk_testing
