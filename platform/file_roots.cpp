#include "platform/file_roots.h"

#include <cstddef>
#include <map>
#include <utility>

#include "platform/environment.h"
#include "platform/path_names.h"

namespace platform {
namespace {

struct Names {
  bool absolute = false;
  std::vector<std::string> names;
};

// The names of a path; "" (from "//" or a trailing "/") and "." name nothing.
Names names_of(std::string_view path) {
  Names out;
  out.absolute = path.starts_with('/');
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    if (!name.empty() && name != ".") out.names.emplace_back(name);
    start = end + 1;
  }
  return out;
}

// Keyed by the setting that names each, so a setting read again replaces
// what it named before and the list never grows past the settings there are.
std::map<std::string, Names, std::less<>>& named_roots() {
  static std::map<std::string, Names, std::less<>> roots;
  return roots;
}

bool starts_with(const Names& path, const Names& root) {
  if (path.absolute != root.absolute || root.names.size() > path.names.size()) return false;
  for (std::size_t i = 0; i < root.names.size(); ++i) {
    if (path.names[i] != root.names[i]) return false;
  }
  return true;
}

// Takes the root when it lies above the path and is nearer than the best so far.
void consider(const Names& path, const Names& root, const Names*& best) {
  if (!starts_with(path, root)) return;
  if (best == nullptr || root.names.size() > best->names.size()) best = &root;
}

}  // namespace

std::optional<std::string> folder_setting(std::string_view name) {
  std::optional<std::string> value = env_nonempty(name);
  name_root(name, value.value_or(""));
  return value;
}

std::optional<std::string> file_setting(std::string_view name) {
  std::optional<std::string> value = env_nonempty(name);
  name_root(name, value ? path_folder(*value) : "");
  return value;
}

void name_root(std::string_view setting, const std::string& folder) {
  auto& roots = named_roots();
  if (folder.empty()) {
    if (auto it = roots.find(setting); it != roots.end()) roots.erase(it);
    return;
  }
  roots[std::string(setting)] = names_of(folder);
}

RootedPath rooted_path(const std::string& path) {
  const Names names = names_of(path);
  const Names* best = nullptr;
  for (const auto& [setting, root] : named_roots()) consider(names, root, best);

  // HOME, and each data folder built from it: HOME/.local/share/<name>.
  Names home;
  Names data;
  if (const std::optional<std::string> value = env_nonempty("HOME")) {
    home = names_of(*value);
    consider(names, home, best);
    data = home;
    data.names.insert(data.names.end(), {".local", "share"});
    if (starts_with(names, data) && names.names.size() > data.names.size() &&
        names.names[data.names.size()] != "..") {
      data.names.push_back(names.names[data.names.size()]);
      consider(names, data, best);
    }
  }

  RootedPath rooted;
  std::size_t shared = best != nullptr ? best->names.size() : 0;
  // Under no root, the way up from the working folder (or from "/", where
  // ".." leads nowhere higher) is the platform's, as the folder itself is.
  if (best == nullptr) {
    while (shared < names.names.size() && names.names[shared] == "..") ++shared;
  }
  rooted.root = names.absolute ? "/" : (shared == 0 ? "." : "");
  for (std::size_t i = 0; i < shared; ++i) {
    if (i > 0) rooted.root += '/';
    rooted.root += names.names[i];
  }
  rooted.below.assign(names.names.begin() + static_cast<std::ptrdiff_t>(shared), names.names.end());
  return rooted;
}

}  // namespace platform
