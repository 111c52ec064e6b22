#pragma once
// Opening a file by one rule, for reading, writing and appending. What the path
// names is looked at before it is opened, and it is opened non-blocking, so
// nothing but a regular file is ever used: a FIFO planted where a file should
// be never holds the thread, and a device is never opened. A symbolic link at
// the path itself is refused unless the caller follows links on purpose. The
// file's folder is reached from the path's root (platform/file_roots: HOME, a
// data folder, a folder a setting names), opened with links followed, and
// from there one name at a time without following a link: a write never lands
// where a link below the root points, and a folder that leads elsewhere (a
// linked store, a game's folder that is a link) is not read as the program's
// own, however deep it lies and however the path spells it. Only then is the
// file switched to blocking I/O.
//
// What is there but cannot be opened (no permission, an I/O error, a
// non-folder on the way, a folder on the way that is a link leading nowhere)
// is refused, never taken for a missing file, and the run keeps away from it,
// as from a FIFO, a device or a folder standing where a file should be:
// nothing rewrites it until it has been read cleanly again, so a file that
// could not be read is never replaced by a fresh one, not even once its
// folder has come back (a disk mounted after the program started). A reader
// that reads it whole again (platform/bounded_file) has the user's bytes to
// merge its own into, and from then on its writes go on.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/path_names.h"  // path_folder and path_name, which the rule's callers name files with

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
  missing,  // no such file, or no such folder on the way
  refused,  // something is there that is no regular file to use, or that could not be opened (why says what)
};

struct OpenFile {
  int fd = -1;
  FileOpened status = FileOpened::missing;
  std::string why;  // of a refusal, for its log line
  off_t size = 0;   // when opened, before a write empties it
  bool failed = false;  // refused because the open itself failed, not for what stands there
  bool not_regular = false;  // refused for what stands at the path itself: no regular file to use
  bool link = false;  // what stands there is a link, which an atomic rewrite replaces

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
// byte names no file: missing. A path refused for reading is kept away from
// (keep_away), unless what stands there is a link not followed, which an
// atomic rewrite replaces as it would any link: an open that failed, or a way
// to it that could not be walked (a link, a dangling root), left its file
// unseen, and a FIFO, a device or a folder there is the user's. Nothing is
// logged here (see note_file_refused).
OpenFile open_file(const std::string& path, FileAccess access, FileLinks links = FileLinks::refuse,
                   unsigned mode = 0644);

// Opens the folder of a file's path (path_folder) by the same rule, to name
// the file from it: with links refused, no folder between the path's root and
// the file may be a link; followed, every link on the way is followed.
// missing when it is not there; a refusal's why speaks of the file ("its
// folder is a link"). The descriptor only names files (O_PATH): the folder
// needs no read permission. Nothing is logged here.
OpenFile open_folder_of(const std::string& path, FileLinks links = FileLinks::refuse);

// The same for a folder to be listed (opened for reading); a refusal's why
// speaks of the folder itself ("a link where a folder should be").
OpenFile open_folder(const std::string& folder, FileLinks links = FileLinks::refuse);

// Opens the folder by the rule with links refused, first making it (with the
// mode) when it is missing, and with `parents` every missing folder above it
// too. What lies at or above its root is made as the user's links lead;
// below the root each folder is made inside the one above it, opened by the
// rule, so nothing is made in a linked folder. missing when it could not be
// made. Nothing is logged here.
OpenFile make_folder(const std::string& folder, unsigned mode, bool parents);

// A file that is there but could not be read, in this run, and why: a
// rewrite (write_file, write_file_atomic, a rename onto it) never puts a fresh
// file in its place, since what it held was not seen, until a reader has read
// it whole again or found it gone (lift_keep_away, which the bounded reads
// call). Appends, which lose nothing, are not kept away.
void keep_away(const std::string& path, std::string_view why);
bool kept_away(const std::string& path);
void lift_keep_away(const std::string& path);

// A path kept away from at any time in the run is watched for the rest of
// it, whether or not the keep-away was lifted since: the version that the
// run last wrote there (write_file, write_file_atomic) is remembered, as its
// size and a 64-bit hash, so that a writer that merges what stands there into
// its own state can tell its own last write from anyone else's (a user who
// mends the file, even by removing it and writing it again around one of the
// run's saves). A new refusal keeps it: a version that reads again with the
// bytes the run last wrote (a disk that went away and came back) is the
// run's. Nothing is remembered for a path never kept away.
bool watched_for_mends(const std::string& path);
void note_run_version(const std::string& path, std::string_view bytes);
// True when the path is watched and the bytes are the version the run last
// wrote there.
bool is_run_version(const std::string& path, std::string_view bytes);

// For a rewrite of a file: whether it is kept away from, and then its
// refusal is told with why its read failed (once in the run, as every
// refusal: a reader that told it has had the line).
bool refused_as_kept_away(const std::string& path);

// The one log line of a refused file, "file refused: <path>: <why>". Each
// file is told once in the run, however often readers and writers meet it
// again and whether or not it was used cleanly in between: a refusal and a
// failed write of one file share that one line (note_file_failed).
void note_file_refused(const std::string& path, std::string_view why);

// The one log line of another fault of a file, "file <path>: <what>" (a
// write that did not land), told through the same record of files told. The
// record keeps the first 4096 files told; past them no more files are told
// (one line says so), so none is ever told twice.
void note_file_failed(const std::string& path, std::string_view what);

// For tests only: forgets every file told, as a new run starts, so that a
// test program run as one process sees each case start from a clean record.
void forget_files_told();

// Any other warning about a file: "file <path>: <what>", every time.
void note_file_warning(const std::string& path, std::string_view what);

struct InsidePath {
  FileOpened status = FileOpened::missing;
  std::string path;  // when ok: where the name leads, with no link left in it
};

// Where `name` (relative, from outside text or found in the folder) leads once
// its links are resolved, when that lies inside `folder`: links that stay
// inside are fine. The folder itself must be a folder, not a link. A name
// that is not there yet leads to its parent folder, which must be there and
// inside. Refused with one log line: a dangling link, a way out of the
// folder, a folder that is a link or that lies in one below its root.
// missing: the folder or the parent is not there (or cannot be looked at).
InsidePath resolve_inside(const std::string& folder, std::string_view name);

}  // namespace platform
