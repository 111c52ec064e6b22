#pragma once
// Reading the program's state and data files within a bound. The file is
// opened by the rule of platform/file_open (a regular file, opened
// non-blocking, so a FIFO planted there never holds the thread; a link at the
// path refused unless the caller follows links) and read only up to its kind's
// cap (so a huge file cannot fill memory). A refused file is told apart from a
// missing one: a caller can treat it as corrupt and leave it alone instead of
// starting afresh over it. One that is there but cannot be read is refused
// too, and the run keeps away from it (platform/file_open), as from one past
// its cap. A read that reads it whole again, or finds it gone, lifts that:
// its reader, which keeps or merges what it read, may write it again. So does
// a read that finds a symbolic link where a file kept away from at some time
// in the run stood: the user's mend, read as a file that is gone (what it
// leads to is never read), which the writer's atomic rewrite replaces.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_open.h"

namespace platform {

enum class FileRead {
  ok,           // read whole
  missing,      // no such file (or no such folder on the way)
  not_regular,  // a directory, FIFO, device, socket, or a link where none may stand
  too_big,      // a regular file over the cap
  unreadable,   // there, but it could not be opened or read (no permission, an I/O error)
};

// Something is there but it is no file of this kind, or it could not be read:
// corrupt or unseen, never missing.
inline bool file_refused(FileRead status) {
  return status == FileRead::not_regular || status == FileRead::too_big || status == FileRead::unreadable;
}

struct BoundedFile {
  FileRead status = FileRead::missing;
  std::string bytes;  // the content when the status is ok, else empty
};

// Whether a refusal gets its log line here, or the caller reports it in a line
// of its own (one line for one fault).
enum class FileNotes { log, quiet };

// The whole file when it is a regular file of at most `max_bytes`. A path
// holding a NUL byte names no file: it reads as missing. A refused
// file (not regular, too big, unreadable) is reported in one log line, "file
// refused: <path>: ...", once in the run (note_file_refused), even when it
// reads cleanly in between: readers that look at their file again and again
// do not fill the log. A missing file is not reported.
BoundedFile read_file_bounded(const std::string& path, std::size_t max_bytes, FileLinks links = FileLinks::refuse,
                              FileNotes notes = FileNotes::log);

// For a file that the program reads once, keeps in memory and rewrites whole
// from there (a state file of the session): once a read of the path was
// refused in the run (for whatever cause), it is watched for the rest of the
// run (platform/file_open), and each call reads it again as
// read_file_bounded does, which lifts the keep-away once it reads whole or
// is gone. Gives its bytes when it reads whole and is not the version the run
// last wrote there: the caller merges its own state into them before it
// writes, so neither the user's bytes nor the run's are lost, however the
// user's mend and the run's saves fall (a file removed, saved afresh by the
// run, then written by the user is taken in at the next save). nullopt when
// the path was never refused (nothing is read: one look-up), is still refused
// (the write is refused too), is gone (the write makes it afresh) or holds the
// run's own last write. So a watched path costs each call one read of the
// file; its merge must hold when the same rows come in twice.
std::optional<std::string> read_mended(const std::string& path, std::size_t max_bytes);

// The first `max_bytes` of a regular file of any size (all of it when it is
// shorter), for files of which only the head is used or whose size says
// nothing (kernel counters). Gives the status as read_file_bounded does (never
// too_big), with the same log line for a file that is refused. A head leaves
// the rest unseen: a file kept away from stays so.
BoundedFile read_file_head(const std::string& path, std::size_t max_bytes, FileLinks links = FileLinks::refuse);

// Hands each line of a regular file of any size to `on_line`, without its
// line feed (the last line needs none). A line longer than `max_line_bytes` is
// skipped whole; the skipped lines are counted in one log line at the end.
// Gives the status as read_file_bounded does (never too_big), with the same
// log line for a file that is refused.
FileRead read_lines_bounded(const std::string& path, std::size_t max_line_bytes,
                            const std::function<void(std::string_view)>& on_line,
                            FileLinks links = FileLinks::refuse);

// What tells one version of a file from another: its device, inode, size and
// its modification and change times to the nanosecond, from one fstat of the
// opened file. A copy of a file made (or parsed) from the bytes read with an
// identity may stand in for the file while the file shows that identity.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  // False for a version modified or changed (the later of the two times) so
  // shortly before it was read that another write of the same size within
  // the file system's time-stamp tick would leave every field as it is: such
  // a version is never taken as unchanged.
  bool settled = false;
};

struct FileVersion {
  BoundedFile file;        // as read_file_bounded gives it; no bytes when unchanged
  FileIdentity identity;   // of what was opened (default when nothing was)
  bool unchanged = false;  // the file is still the version `known` names; nothing was read
};

// As read_file_bounded, with the same status and log line, but when the file
// is still the settled version `known` names, only its identity is taken and
// nothing is read: the caller's copy from that version still holds.
FileVersion read_file_if_changed(const std::string& path, std::size_t max_bytes, const FileIdentity& known,
                                 FileLinks links = FileLinks::refuse);

// A copy made from one version of a file (the table parsed from it, say),
// kept while the file is still that version.
template <typename Copy>
struct KeptFile {
  std::string path;       // of the file the copy was made from; empty while none is kept
  FileIdentity identity;  // of the version it was made from
  Copy copy{};

  // Brings the copy to the file at `at` as it is now. While the file is still
  // the settled version the copy was made from, and `reuse` holds, nothing is
  // read. Else `make(file, copy)` remakes the copy from the file as
  // read_file_if_changed gave it (of any status); when it returns false no copy
  // is kept, and the next call reads again. Returns whether a copy is kept.
  template <typename Make>
  bool refresh(const std::string& at, std::size_t max_bytes, FileLinks links, const Make& make, bool reuse = true) {
    FileVersion version = read_file_if_changed(at, max_bytes, reuse && path == at ? identity : FileIdentity{}, links);
    if (version.unchanged) return true;
    path.clear();
    identity = FileIdentity{};
    if (!make(version.file, copy)) return false;
    path = at;
    identity = version.identity;
    return true;
  }
};

// True when the path, a link not followed, names a regular file that is still
// the settled version `known`: one stat, nothing opened, for a folder of many
// files whose copies are checked on every use. When false, the file is read
// afresh.
bool still_version(const std::string& path, const FileIdentity& known);

// True when the path names a regular file, not a link, that holds exactly the
// bytes. Quiet: nothing is logged for what is no such file.
bool file_holds(const std::string& path, std::string_view bytes);

}  // namespace platform
