/*
 * Test-only faults come from the process's own pread and openat, which check each call against
 * armed file identities and otherwise forward to the next definition found through dlsym.
 * Identities are a device and inode taken at arming, so a fault follows that file rather than
 * whatever later sits at the path. The read fault lasts until cleared, while the folder swap
 * disarms on its first matching directory open.
 */
#include "testing/file_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace vesk_testing {
namespace {

struct FileId {
  bool armed = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

FileId failing_file;
off_t failing_from = 0;

FileId swapped_folder;
std::string swap_path;
std::string swap_target;
bool swapped = false;

FileId id_of(const std::string& path) {
  struct stat info{};
  // A path that cannot be stat'ed leaves the fault unarmed.
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino};
}

// An unarmed identity or a failed open never matches.
bool is_file(int fd, const FileId& id) {
  struct stat info{};
  return id.armed && fd >= 0 && ::fstat(fd, &info) == 0 && info.st_dev == id.dev && info.st_ino == id.ino;
}

template <class Call>
Call next_call(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void fail_reads_past(const std::string& path, off_t offset) {
  failing_file = id_of(path);
  failing_from = offset;
}

void swap_folder_after_open(const std::string& folder, const std::string& target) {
  swapped_folder = id_of(folder);
  swap_path = folder;
  swap_target = target;
  swapped = false;
}

bool folder_swapped() { return swapped; }

void clear_file_faults() {
  failing_file = {};
  swapped_folder = {};
  swapped = false;
}

}  // namespace vesk_testing

// The test program's own definitions come before the C library's, for every
// call made in the program.
extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  // Looked up once, on the first call.
  static const Pread real = vesk_testing::next_call<Pread>("pread");
  if (offset >= vesk_testing::failing_from && vesk_testing::is_file(fd, vesk_testing::failing_file)) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, size, offset);
}

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  using Openat = int (*)(int, const char*, int, ...);
  static const Openat real = vesk_testing::next_call<Openat>("openat");
  mode_t mode = 0;
  // The variadic mode argument is passed only with O_CREAT or O_TMPFILE, so it is read only then.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  const int fd = real(dir_fd, path, flags, mode);
  if ((flags & O_DIRECTORY) != 0 && vesk_testing::is_file(fd, vesk_testing::swapped_folder)) {
    // Disarmed before the rename so the swap happens once; swapped is true only if both the rename
    // and the symlink succeed.
    vesk_testing::swapped_folder = {};
    const std::string moved = vesk_testing::swap_path + ".moved";
    vesk_testing::swapped = ::rename(vesk_testing::swap_path.c_str(), moved.c_str()) == 0 &&
                            ::symlink(vesk_testing::swap_target.c_str(), vesk_testing::swap_path.c_str()) == 0;
  }
  return fd;
}
