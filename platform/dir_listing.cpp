#include "platform/dir_listing.h"

#include <dirent.h>

#include <algorithm>
#include <string_view>

namespace platform {

std::optional<std::vector<std::string>> list_directory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  DIR* handle = ::opendir(path.c_str());
  if (handle == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(handle);
  return names;
}

std::optional<std::vector<std::string>> list_directory_sorted(const std::string& path) {
  std::optional<std::vector<std::string>> names = list_directory(path);
  if (names) std::sort(names->begin(), names->end());
  return names;
}

}  // namespace platform
