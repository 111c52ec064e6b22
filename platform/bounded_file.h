#pragma once
// Reading the program's state and data files within a bound. The file is
// opened by the rule of platform/file_open (a regular file, opened
// non-blocking, so a FIFO planted there never holds the thread; a link at the
// path refused unless the caller follows links) and read only up to its kind's
// cap (so a huge file cannot fill memory). A refused file is told apart from a
// missing one: a caller can treat it as corrupt and leave it alone instead of
// starting afresh over it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_open.h"

namespace platform {

enum class FileRead {
  ok,           // read whole
  missing,      // nothing there, or it could not be opened or read
  not_regular,  // a directory, FIFO, device, socket, or a link where none may stand
  too_big,      // a regular file over the cap
};

// Something is there but it is no file of this kind: corrupt, not missing.
inline bool file_refused(FileRead status) { return status == FileRead::not_regular || status == FileRead::too_big; }

struct BoundedFile {
  FileRead status = FileRead::missing;
  std::string bytes;  // the content when the status is ok, else empty
};

// Whether a refusal gets its log line here, or the caller reports it in a line
// of its own (one line for one fault).
enum class FileNotes { log, quiet };

// The whole file when it is a regular file of at most `max_bytes`. A path
// holding a NUL byte names no file: it reads as missing. A refused
// file (not regular, too big) is reported in one log line, "file refused:
// <path>: ...", once until that path reads cleanly again: readers that look
// at their file again and again do not fill the log. A missing or unreadable
// file is not reported.
BoundedFile read_file_bounded(const std::string& path, std::size_t max_bytes, FileLinks links = FileLinks::refuse,
                              FileNotes notes = FileNotes::log);

// The first `max_bytes` of a regular file of any size (all of it when it is
// shorter), for files of which only the head is used or whose size says
// nothing (kernel counters). Gives the status as read_file_bounded does (never
// too_big), with the same log line for a file that is not regular.
BoundedFile read_file_head(const std::string& path, std::size_t max_bytes, FileLinks links = FileLinks::refuse);

// Hands each line of a regular file of any size to `on_line`, without its
// line feed (the last line needs none). A line longer than `max_line_bytes` is
// skipped whole; the skipped lines are counted in one log line at the end.
// Gives the status as read_file_bounded does (never too_big), with the same
// log line for a file that is not regular.
FileRead read_lines_bounded(const std::string& path, std::size_t max_line_bytes,
                            const std::function<void(std::string_view)>& on_line,
                            FileLinks links = FileLinks::refuse);

}  // namespace platform
