#pragma once
// The line splitting that the line readers of platform/bounded_file and
// platform/file_tail share: pieces of a file go in as they are read, whole
// lines come out without their line feed, and a line over its cap is dropped
// whole as soon as it is known to be too long, and counted.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_open.h"

namespace platform {

class LineGatherer {
 public:
  LineGatherer(std::size_t max_line_bytes, const std::function<void(std::string_view)>& on_line)
      : max_line_bytes_(max_line_bytes), on_line_(on_line) {}

  // The next bytes read; a line feed in them ends a line.
  void take(std::string_view chunk) {
    for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
      piece(chunk.substr(0, end), true);
      chunk.remove_prefix(end + 1);
    }
    piece(chunk, false);
  }

  // At the end of a file read whole: the last line needs no line feed.
  void finish() {
    if (!line_.empty() || dropping_) piece({}, true);
  }

  // The one line that counts the dropped lines, when there were any.
  void note_dropped(const std::string& path) const {
    if (dropped_ == 0) return;
    note_file_warning(path, "skipped " + std::to_string(dropped_) + " line" + (dropped_ == 1 ? "" : "s") + " over " +
                                std::to_string(max_line_bytes_) + " bytes");
  }

 private:
  void piece(std::string_view bytes, bool ends_line) {
    if (!dropping_ && line_.size() + bytes.size() > max_line_bytes_) {
      dropping_ = true;
      ++dropped_;
      line_.clear();
      line_.shrink_to_fit();
    }
    if (!dropping_) line_.append(bytes);
    if (!ends_line) return;
    if (!dropping_) on_line_(line_);
    line_.clear();
    dropping_ = false;
  }

  std::size_t max_line_bytes_;
  const std::function<void(std::string_view)>& on_line_;
  std::string line_;
  bool dropping_ = false;  // inside a line already known to be too long
  std::size_t dropped_ = 0;
};

}  // namespace platform
