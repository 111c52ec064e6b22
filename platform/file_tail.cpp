#include "platform/file_tail.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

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

// Gathers lines from pieces of the file; a line over the cap is dropped whole
// as soon as it is known to be too long, and counted.
class LineGatherer {
 public:
  LineGatherer(std::size_t max_line_bytes, const std::function<void(std::string_view)>& on_line)
      : max_line_bytes_(max_line_bytes), on_line_(on_line) {}

  void take(std::string_view piece, bool ends_line) {
    if (!dropping_ && line_.size() + piece.size() > max_line_bytes_) {
      dropping_ = true;
      ++dropped_;
      line_.clear();
      line_.shrink_to_fit();
    }
    if (!dropping_) line_.append(piece);
    if (!ends_line) return;
    if (!dropping_) on_line_(line_);
    line_.clear();
    dropping_ = false;
  }
  // The last line needs no line feed.
  void finish() {
    if (!line_.empty() || dropping_) take({}, true);
  }
  std::size_t dropped() const { return dropped_; }

 private:
  std::size_t max_line_bytes_;
  const std::function<void(std::string_view)>& on_line_;
  std::string line_;
  bool dropping_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace

FileRead read_tail_lines(const std::string& path, std::size_t max_tail_bytes, std::size_t max_line_bytes,
                         const std::function<void(std::string_view)>& on_line, FileLinks links) {
  const OpenFile file = open_file(path, FileAccess::read, links);
  if (file.status == FileOpened::refused) {
    note_file_refused(path, file.why);
    return FileRead::not_regular;
  }
  note_file_used(path);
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
    if (n < 0) status = FileRead::missing;
    if (n <= 0) break;
    at += static_cast<uint64_t>(n);
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    if (in_cut_line) {
      const std::size_t end = chunk.find('\n');
      if (end == std::string_view::npos) continue;
      chunk.remove_prefix(end + 1);
      in_cut_line = false;
    }
    for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
      lines.take(chunk.substr(0, end), true);
      chunk.remove_prefix(end + 1);
    }
    lines.take(chunk, false);
  }
  if (status == FileRead::ok) lines.finish();
  if (const std::size_t dropped = lines.dropped(); dropped > 0) {
    note_file_warning(path, "skipped " + std::to_string(dropped) + " line" + (dropped == 1 ? "" : "s") + " over " +
                                std::to_string(max_line_bytes) + " bytes");
  }
  return status;
}

}  // namespace platform
