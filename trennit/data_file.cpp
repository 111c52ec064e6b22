/*
 * Reads a whole regular file into memory under a byte cap. It opens without blocking so that a
 * FIFO cannot stall the open, checks the type and size with fstat before reading, then reads in
 * chunks and refuses the file if it grows past the cap. Fd closes the descriptor on every return
 * path.
 */
#include "trennit/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace trennit {
namespace {

struct Fd {
  int fd;
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace

std::optional<std::string> read_data_file(const std::string& path, std::size_t cap) {
  // An embedded NUL would cut the path that c_str hands to open.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return std::nullopt;
  struct stat info{};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > cap) return std::nullopt;
  std::string bytes;
  // The size from fstat is only a hint for the reservation; the read loop below decides the
  // length.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  // A file that grows past the cap while it is read is refused as well.
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    // The total is checked before appending, so the result is never longer than cap.
    if (bytes.size() + static_cast<std::size_t>(n) > cap) return std::nullopt;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace trennit
