#pragma once
// Files and directories. Every function reports failure by its result.

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_open.h"

namespace platform {

// The whole file; nullopt when it cannot be opened or read. Opened by the rule
// of file_open: anything but a regular file (a link included) is refused with
// one log line. For the state files that have a cap, see bounded_file.h.
std::optional<std::string> read_file(const std::string& path);

// Appends bytes (creating the file with the mode); false when it could not.
// All or nothing: a write cut short (a full disk, the file-size limit) is
// truncated back to where the file ended before. Opened by the rule of
// file_open: a FIFO, a device, a link (unless followed on purpose) or a
// folder that is a link is refused with one log line, and counts as a failed
// write.
bool append_file(const std::string& path, std::string_view bytes, unsigned mode = 0644,
                 FileLinks links = FileLinks::refuse);

// Writes all of the bytes to an open descriptor, going on after a signal;
// false when a write fails.
bool write_all(int fd, std::string_view bytes);

// A write past the file-size limit then fails with EFBIG, which every writer
// here handles as a failed write, instead of ending the process. Child
// processes start with the signal's default action again.
void ignore_file_size_signal();

// Opens truncated (created with the mode) and writes the bytes; false on
// failure. Opened by the rule, as append_file is; a refused file is left as it
// stands, and so is one whose read was refused earlier in the run and that
// has not read cleanly since (kept_away), refused as its read was: one line
// for the file in the run.
bool write_file(const std::string& path, std::string_view bytes, unsigned mode = 0644,
                FileLinks links = FileLinks::refuse);

// Writes a temporary file in the same directory, named uniquely for this writer
// (process id and a counter), then renames it over `path`; both from the
// folder opened by the rule of file_open, so a folder that is a link, or lies
// in one, is refused with one log line and counts as a failed write. A link
// or other file at the path itself is replaced, but not one whose read was
// refused earlier in the run until it reads cleanly again (kept_away). A
// failed write leaves the old file whole and removes the temporary file.
bool write_file_atomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Creates the directory and every missing parent with the mode; true when the
// directory is there afterwards and reached by the rule of file_open, as a
// file written there would be: below the path's root no folder is made in, or
// taken through, a link (a linked store), and such a refusal has one log line.
// At and above the root, folders are made where the user's links lead.
bool make_dirs(const std::string& path, unsigned mode = 0700);

// The same for one level: its parent must be there.
bool make_dir(const std::string& path, unsigned mode = 0700);

// Makes the folder of a file's path when it is not there, as a first start
// makes it: the folder with the mode, what is missing above it 0700, all
// reached by the rule of file_open, so nothing is made past a link. Nothing
// while the folder or one on its way is refused (a root that leads nowhere:
// a disk not mounted yet), nor when it is there.
void make_folder_of(const std::string& path, unsigned mode = 0700);

bool is_directory(const std::string& path);
// The permission bits (07777) of what the path names, links followed.
std::optional<unsigned> file_mode(const std::string& path);
bool file_exists(const std::string& path);  // anything at the path, directories included

// Removes a file or a whole tree; true when nothing is left at the path.
bool remove_tree(const std::string& path);

// Renames from the two folders opened by the rule of file_open, so nothing is
// renamed in or into a linked folder (a refusal has one log line), nor moved
// elsewhere by a folder swapped for a link after it was opened; never over a
// file kept away from. What stands at `to` is replaced: for a rename meant to
// put one file in place of another.
bool rename_path(const std::string& from, const std::string& to);

// The same, but never onto a name that is taken: false, with both files as
// they were, when anything stands at `to`. For a file set aside or archived
// under a name of its own, which must never take the place of another.
bool rename_to_new(const std::string& from, const std::string& to);

}  // namespace platform
