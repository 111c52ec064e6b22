#pragma once
// The folders that paths are reached from. Where the user keeps things is the
// user's choice; what lies inside is the program's. A root is a folder that
// the user or the platform names: HOME, each data folder built from it
// (HOME/.local/share/<name>), a folder named by a setting, and the folder of
// a file named by a setting. A root is opened with links followed, since
// links at or above it are the user's; everything below it is reached from
// the root's open folder one name at a time without following a link
// (platform/file_open), so a link anywhere below a root is refused however
// the path is spelled.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value of a setting that names a folder (an empty one counts as unset),
// which becomes a root for as long as the setting says so.
std::optional<std::string> folder_setting(std::string_view name);

// The value of a setting that names a file; the file's folder becomes a root.
std::optional<std::string> file_setting(std::string_view name);

// Names a folder that the program found or was given as a root under the
// setting's name, in place of what that name gave before; an empty folder
// takes it back.
void name_root(std::string_view setting, const std::string& folder);

// A path split at its root: the folder to open with links followed ("/" for
// a path under no root, "." for a relative one), and the names below it in
// order, with "" and "." left out and ".." kept.
struct RootedPath {
  std::string root;
  std::vector<std::string> below;
};

// The nearest root above the path: the one with the most names in common
// with its start.
RootedPath rooted_path(const std::string& path);

}  // namespace platform
