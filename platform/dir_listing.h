#pragma once
// The names in a directory, "." and ".." left out.

#include <optional>
#include <string>
#include <vector>

#include "platform/file_open.h"

namespace platform {

// In the order the file system yields them; nothing when the directory cannot
// be opened (missing, not a directory, no access). With links refused, a
// folder that is a link, or lies in one, is not listed, with one log line, as
// a file there would not be read (file_open).
std::optional<std::vector<std::string>> list_directory(const std::string& path,
                                                       FileLinks links = FileLinks::follow);

// The names in a folder already opened for reading (open_folder), in the
// order the file system yields them, all of them however often the same
// descriptor is listed; the descriptor stays the caller's, to name the
// entries from.
std::optional<std::vector<std::string>> list_open_folder(int folder_fd);

// The same in ascending byte order, for readers whose ties must always go the
// same way.
std::optional<std::vector<std::string>> list_directory_sorted(const std::string& path,
                                                              FileLinks links = FileLinks::follow);

}  // namespace platform
