/*
 * Walks the folder recursively, strips the folder prefix from each path, sorts the paths and joins
 * them one per line.
 */
#include "testing/folder_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vesk_testing {

std::string folder_tree(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    paths.push_back(it->path().string().substr(folder.size()));
  }
  std::sort(paths.begin(), paths.end());
  std::string tree;
  for (const std::string& path : paths) tree += path + "\n";
  return tree;
}

}  // namespace vesk_testing
