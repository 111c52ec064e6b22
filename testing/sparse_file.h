#pragma once
// A huge file that takes almost no room on disk, for tests of readers that
// must not read a file whole: bytes at its start and at its end, and a hole
// of zero bytes between them that the file system does not store.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_testing {

inline constexpr uint64_t kThreeGiB = uint64_t{3} << 30;

// `head` at offset 0, `tail` ending at `size`, created or replaced with mode
// 0600. True when it was written.
inline bool write_sparse_file(const std::string& path, std::string_view head, uint64_t size, std::string_view tail) {
  if (head.size() + tail.size() > size) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const auto put = [fd](std::string_view bytes, uint64_t at) {
    return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(bytes.size());
  };
  const bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0 && put(head, 0) && put(tail, size - tail.size());
  return ::close(fd) == 0 && written;
}

}  // namespace vesk_testing
