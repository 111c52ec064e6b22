#include "platform/file_tail.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/line_gatherer.h"

namespace platform {
namespace {

constexpr std::size_t kChunkBytes = 65536;

// One read at the offset, retried when a signal cut it short; -1 on failure.
ssize_t read_at(int fd, char* buffer, std::size_t size, uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

FileRead read_tail_lines(const std::string& path, std::size_t max_tail_bytes, std::size_t max_line_bytes,
                         const std::function<void(std::string_view)>& on_line, FileLinks links) {
  const OpenFile file = open_file(path, FileAccess::read, links);
  if (file.status == FileOpened::refused) {
    note_file_refused(path, file.why);
    return file.failed ? FileRead::unreadable : FileRead::not_regular;
  }
  if (file.status != FileOpened::ok) return FileRead::missing;

  const uint64_t size = file.size > 0 ? static_cast<uint64_t>(file.size) : 0;
  const uint64_t tail_start = size > max_tail_bytes ? size - max_tail_bytes : 0;
  // From the byte before the tail on, which tells whether the tail's first
  // line is whole: everything up to the first line feed belongs to the line
  // the bound cuts.
  uint64_t at = tail_start > 0 ? tail_start - 1 : 0;
  bool in_cut_line = tail_start > 0;

  LineGatherer lines(max_line_bytes, on_line);
  FileRead status = FileRead::ok;
  char buffer[kChunkBytes];
  while (at < size) {
    const ssize_t n = read_at(file.fd, buffer, static_cast<std::size_t>(std::min<uint64_t>(sizeof buffer, size - at)), at);
    if (n < 0) {
      // What the file holds was not seen: refused as one that cannot be opened.
      const std::string why = std::strerror(errno);
      note_file_refused(path, why);
      keep_away(path, why);
      status = FileRead::unreadable;
    }
    if (n <= 0) break;
    at += static_cast<uint64_t>(n);
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    if (in_cut_line) {
      const std::size_t end = chunk.find('\n');
      if (end == std::string_view::npos) continue;
      chunk.remove_prefix(end + 1);
      in_cut_line = false;
    }
    lines.take(chunk);
  }
  if (status != FileRead::ok) return status;
  lines.finish();
  lines.note_dropped(path);
  return status;
}

}  // namespace platform
