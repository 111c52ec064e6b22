/*
 * Splits a path at its last slash into folder and file name, as text only, with nothing looked up
 * on disk.
 */
#include "platform/path_names.h"

namespace platform {

std::string path_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/etc" the slash sits at 0, so the folder is "/" rather than the empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string path_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // For a trailing slash such as "a/b/", the name is empty.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
