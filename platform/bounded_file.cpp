#include "platform/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/output.h"

namespace platform {
namespace {

constexpr std::size_t kChunkBytes = 65536;
// Paths whose refusal was logged; a handful in practice, but never unbounded.
constexpr std::size_t kMaxRememberedRefusals = 256;

std::set<std::string>& logged_refusals() {
  static std::set<std::string> paths;
  return paths;
}

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return out;
}

void note_outcome(const std::string& path, FileRead status, std::size_t cap) {
  std::set<std::string>& logged = logged_refusals();
  if (!file_refused(status)) {
    logged.erase(path);
    return;
  }
  if (logged.contains(path)) return;
  if (logged.size() >= kMaxRememberedRefusals) logged.clear();
  logged.insert(path);
  std::string line = "file refused: " + printable(path) + ": ";
  line += status == FileRead::not_regular ? "not a regular file" : "over " + std::to_string(cap) + " bytes";
  log_line(line);
}

struct OpenFile {
  int fd = -1;
  FileRead status = FileRead::missing;
  off_t size = 0;
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The path is looked at before it is opened, so nothing but a regular file is
// ever opened (opening some devices does something); the open itself is
// non-blocking and checked again, for a path swapped in between.
void open_regular(const std::string& path, OpenFile& file) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return;
  if (!S_ISREG(info.st_mode)) {
    file.status = FileRead::not_regular;
    return;
  }
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file.fd < 0) return;
  if (::fstat(file.fd, &info) != 0) return;
  if (!S_ISREG(info.st_mode)) {
    file.status = FileRead::not_regular;
    return;
  }
  file.status = FileRead::ok;
  file.size = info.st_size;
}

// One read, retried when a signal cut it short; -1 on failure.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

FileRead read_capped(const OpenFile& file, std::size_t max_bytes, std::string& bytes) {
  if (file.size < 0 || static_cast<unsigned long long>(file.size) > max_bytes) return FileRead::too_big;
  bytes.reserve(static_cast<std::size_t>(file.size));
  char buffer[kChunkBytes];
  for (;;) {
    // One byte past the cap tells a file that grew since the check.
    const std::size_t room = max_bytes - bytes.size() + 1;
    const ssize_t n = read_some(file.fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n < 0) return FileRead::missing;
    if (n == 0) return FileRead::ok;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > max_bytes) return FileRead::too_big;
  }
}

}  // namespace

BoundedFile read_file_bounded(const std::string& path, std::size_t max_bytes) {
  BoundedFile result;
  OpenFile file;
  open_regular(path, file);
  result.status = file.status;
  if (file.status == FileRead::ok) result.status = read_capped(file, max_bytes, result.bytes);
  if (result.status != FileRead::ok) {
    result.bytes.clear();
    result.bytes.shrink_to_fit();
  }
  note_outcome(path, result.status, max_bytes);
  return result;
}

FileRead read_lines_bounded(const std::string& path, std::size_t max_line_bytes,
                            const std::function<void(std::string_view)>& on_line) {
  OpenFile file;
  open_regular(path, file);
  note_outcome(path, file.status, 0);
  if (file.status != FileRead::ok) return file.status;

  std::string line;
  bool skipping = false;  // inside a line already known to be too long
  std::size_t skipped = 0;
  char buffer[kChunkBytes];
  const auto take_piece = [&](std::string_view piece, bool ends_line) {
    if (!skipping && line.size() + piece.size() > max_line_bytes) {
      skipping = true;
      ++skipped;
      line.clear();
      line.shrink_to_fit();
    }
    if (!skipping) line.append(piece);
    if (!ends_line) return;
    if (!skipping) on_line(line);
    line.clear();
    skipping = false;
  };
  FileRead status = FileRead::ok;
  for (;;) {
    const ssize_t n = read_some(file.fd, buffer, sizeof buffer);
    if (n < 0) status = FileRead::missing;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
      take_piece(chunk.substr(0, end), true);
      chunk.remove_prefix(end + 1);
    }
    take_piece(chunk, false);
  }
  if (status == FileRead::ok && (!line.empty() || skipping)) take_piece({}, true);
  if (skipped > 0) {
    log_line("file " + printable(path) + ": skipped " + std::to_string(skipped) + " line" + (skipped == 1 ? "" : "s") +
             " over " + std::to_string(max_line_bytes) + " bytes");
  }
  return status;
}

}  // namespace platform
