#pragma once
// The names in a directory, "." and ".." left out.

#include <optional>
#include <string>
#include <vector>

namespace platform {

// In the order the file system yields them; nothing when the directory cannot
// be opened (missing, not a directory, no access).
std::optional<std::vector<std::string>> list_directory(const std::string& path);

// The same in ascending byte order, for readers whose ties must always go the
// same way.
std::optional<std::vector<std::string>> list_directory_sorted(const std::string& path);

}  // namespace platform
