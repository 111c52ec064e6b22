#pragma once
// Opening a file by one rule, for reading, writing and appending. What the path
// names is looked at before it is opened, and it is opened non-blocking, so
// nothing but a regular file is ever used: a FIFO planted where a file should
// be never holds the thread, and a device is never opened. A symbolic link at
// the path itself is refused unless the caller follows links on purpose, and
// the folder a file is written into must not be a link either, so that a write
// never lands where a link points. Only then is the file switched to blocking
// I/O.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// Whether a symbolic link at the path itself is followed or refused. Refused
// for every file the programs keep or find in their own folders; followed only
// for settings and for data that a deployment may keep elsewhere (the AI
// root's files, a path given on the command line, the TLS bundles). A followed
// link that leads nowhere is still refused, never taken for a missing file.
enum class FileLinks { follow, refuse };

enum class FileAccess {
  read,
  write,   // created when missing, emptied once it is known to be a regular file
  append,  // created when missing
};

enum class FileOpened {
  ok,
  missing,  // nothing there, or it could not be opened (no permission, no folder)
  refused,  // something is there that is no regular file to use (why says what)
};

struct OpenFile {
  int fd = -1;
  FileOpened status = FileOpened::missing;
  std::string why;  // of a refusal, for its log line
  off_t size = 0;   // when opened, before a write empties it

  OpenFile() = default;
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  // Hands the descriptor over: the caller closes it (and sees what close says).
  int release();
};

// Opens the path by the rule; a new file gets the mode. A path holding a NUL
// byte names no file: missing. Nothing is logged here (see note_file_refused).
OpenFile open_file(const std::string& path, FileAccess access, FileLinks links = FileLinks::refuse,
                   unsigned mode = 0644);

// The one log line of a refused file, "file refused: <path>: <why>", written
// once until the same path is used cleanly again (note_file_used): readers and
// writers that meet the same file again and again do not fill the log.
void note_file_refused(const std::string& path, std::string_view why);
void note_file_used(const std::string& path);

// Any other warning about a file: "file <path>: <what>".
void note_file_warning(const std::string& path, std::string_view what);

// The folder part of a path ("." when there is none, "/" at the root) and the
// name after its last "/".
std::string path_folder(const std::string& path);
std::string path_name(const std::string& path);

struct InsidePath {
  FileOpened status = FileOpened::missing;
  std::string path;  // when ok: where the name leads, with no link left in it
};

// Where `name` (relative, from outside text or found in the folder) leads once
// its links are resolved, when that lies inside `folder`: links that stay
// inside are fine. The folder itself must be a folder, not a link. A name
// that is not there yet leads to its parent folder, which must be there and
// inside. Refused with one log line: a dangling link, a way out of the
// folder, a folder that is a link. missing: the folder or the parent is not
// there (or cannot be looked at).
InsidePath resolve_inside(const std::string& folder, std::string_view name);

}  // namespace platform
