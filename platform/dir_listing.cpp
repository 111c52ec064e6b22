#include "platform/dir_listing.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace platform {

std::optional<std::vector<std::string>> list_open_folder(int folder_fd) {
  // A descriptor of its own, which closedir closes: the caller's stays open.
  const int list_fd = ::dup(folder_fd);
  if (list_fd < 0) return std::nullopt;
  DIR* handle = ::fdopendir(list_fd);
  if (handle == nullptr) {
    ::close(list_fd);
    return std::nullopt;
  }
  // The copy shares the caller's place in the folder, which an earlier
  // listing left at its end: every listing starts from the first entry.
  ::rewinddir(handle);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(handle);
  return names;
}

std::optional<std::vector<std::string>> list_directory(const std::string& path, FileLinks links) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  const OpenFile folder = open_folder(path, links);
  if (folder.status == FileOpened::refused && links == FileLinks::refuse) note_file_refused(path, folder.why);
  if (folder.status != FileOpened::ok) return std::nullopt;
  return list_open_folder(folder.fd);
}

std::optional<std::vector<std::string>> list_directory_sorted(const std::string& path, FileLinks links) {
  std::optional<std::vector<std::string>> names = list_directory(path, links);
  if (names) std::sort(names->begin(), names->end());
  return names;
}

}  // namespace platform
