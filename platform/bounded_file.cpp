#include "platform/bounded_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kChunkBytes = 65536;

void note_outcome(const std::string& path, FileRead status, std::string_view why, std::size_t cap, FileNotes notes) {
  if (!file_refused(status)) {
    note_file_used(path);
    return;
  }
  if (notes == FileNotes::quiet) return;
  note_file_refused(path, status == FileRead::too_big ? "over " + std::to_string(cap) + " bytes" : std::string(why));
}

struct ReadFile {
  OpenFile file;
  FileRead status = FileRead::missing;
};

ReadFile open_regular(const std::string& path, FileLinks links) {
  ReadFile read;
  read.file = open_file(path, FileAccess::read, links);
  if (read.file.status == FileOpened::ok) read.status = FileRead::ok;
  if (read.file.status == FileOpened::refused) read.status = FileRead::not_regular;
  return read;
}

// One read, retried when a signal cut it short; -1 on failure.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads until the end of the file or `limit` bytes; false on a failed read.
bool read_up_to(const OpenFile& file, std::size_t limit, std::string& bytes) {
  char buffer[kChunkBytes];
  while (bytes.size() < limit) {
    const std::size_t room = limit - bytes.size();
    const ssize_t n = read_some(file.fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

FileRead read_capped(const OpenFile& file, std::size_t max_bytes, std::string& bytes) {
  if (file.size < 0 || static_cast<unsigned long long>(file.size) > max_bytes) return FileRead::too_big;
  bytes.reserve(static_cast<std::size_t>(file.size));
  // One byte past the cap tells a file that grew since the check.
  const std::size_t limit = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
  if (!read_up_to(file, limit, bytes)) return FileRead::missing;
  return bytes.size() > max_bytes ? FileRead::too_big : FileRead::ok;
}

// The status stands; the bytes go with any status but ok.
BoundedFile finished(const std::string& path, const ReadFile& read, FileRead status, std::string bytes,
                     std::size_t cap, FileNotes notes) {
  BoundedFile result;
  result.status = status;
  if (status == FileRead::ok) result.bytes = std::move(bytes);
  note_outcome(path, status, read.file.why, cap, notes);
  return result;
}

}  // namespace

BoundedFile read_file_bounded(const std::string& path, std::size_t max_bytes, FileLinks links, FileNotes notes) {
  const ReadFile read = open_regular(path, links);
  std::string bytes;
  const FileRead status = read.status == FileRead::ok ? read_capped(read.file, max_bytes, bytes) : read.status;
  return finished(path, read, status, std::move(bytes), max_bytes, notes);
}

BoundedFile read_file_head(const std::string& path, std::size_t max_bytes, FileLinks links) {
  const ReadFile read = open_regular(path, links);
  std::string bytes;
  FileRead status = read.status;
  if (status == FileRead::ok && !read_up_to(read.file, max_bytes, bytes)) status = FileRead::missing;
  return finished(path, read, status, std::move(bytes), max_bytes, FileNotes::log);
}

FileRead read_lines_bounded(const std::string& path, std::size_t max_line_bytes,
                            const std::function<void(std::string_view)>& on_line, FileLinks links) {
  const ReadFile read = open_regular(path, links);
  note_outcome(path, read.status, read.file.why, 0, FileNotes::log);
  if (read.status != FileRead::ok) return read.status;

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
    const ssize_t n = read_some(read.file.fd, buffer, sizeof buffer);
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
    note_file_warning(path, "skipped " + std::to_string(skipped) + " line" + (skipped == 1 ? "" : "s") + " over " +
                                std::to_string(max_line_bytes) + " bytes");
  }
  return status;
}

}  // namespace platform
