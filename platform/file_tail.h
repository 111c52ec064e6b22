#pragma once
// Reading the last lines of a file that grows at its end (a chat log) from its
// end, within a bound: a file of any size costs no more than its last bytes.
// The file is opened by the rule of platform/file_open, as every reader's.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/bounded_file.h"

namespace platform {

// Hands each line of the last `max_tail_bytes` of a regular file to
// `on_line`, in file order and without its line feed, as read_lines_bounded
// hands those of a whole file: a file of at most `max_tail_bytes` gives the
// same lines, status and log lines. Of a longer file only the lines that
// begin within its last `max_tail_bytes` are given; the line cut by that
// bound is left out, and is not counted as over-long. Nothing past the size
// the file had when it was opened is read.
FileRead read_tail_lines(const std::string& path, std::size_t max_tail_bytes, std::size_t max_line_bytes,
                         const std::function<void(std::string_view)>& on_line, FileLinks links = FileLinks::refuse);

}  // namespace platform
