#pragma once
// The scratch workspace that the file and session tools share: the folder
// "<base>/workspace", the test of a relative name from the model, and the one
// way its files are read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_open.h"

namespace tools {

// True when the name may stand as a relative name inside the workspace. The name
// is trimmed first; it must then hold 1 to 180 bytes, start with none of "/", "~"
// or ".", hold no "..", no backslash, no quote of either kind, and no byte below
// 0x20 or 0x7F. A "/" further in reaches into an existing subfolder.
bool is_safe_workspace_path(std::string_view name);

// "<base>/workspace", made (one level, 0755) when it is missing. A failure to
// make it is not reported here: it shows as a failed read or write later.
std::string make_workspace_dir(std::string_view workspace_base);

// Where `name` leads inside the workspace once its links are resolved, when
// that lies inside the workspace (a link that stays inside is fine). Nothing
// when it leads out of it, is a dangling link, or the workspace folder is
// itself a link (each with one log line), or when the workspace or the name's
// folder is not there. read_file, write_file, edit_file and the session
// values reach their file through this, so no name leads them outside it.
std::optional<std::string> inside_workspace(const std::string& workspace, std::string_view name);

// The tools write at most 64 KiB a file; a larger file was put there by hand,
// and past this bound it is not read whole.
inline constexpr std::size_t kWorkspaceFileCap = std::size_t{16} << 20;

// The whole file, or nullopt when it cannot be read: missing, no permission,
// anything but a regular file (a folder, a pipe that would never end, a link),
// or longer than kWorkspaceFileCap; the last two give one log line.
std::optional<std::string> read_workspace_file(const std::string& path);

// The first max_bytes of the file (all of it when shorter), whatever its size;
// nullopt as above for a file that cannot be read at all. Links are followed
// only for data that a deployment keeps (a reference file, kernel counters).
std::optional<std::string> read_workspace_head(const std::string& path, std::size_t max_bytes,
                                               platform::FileLinks links = platform::FileLinks::refuse);

}  // namespace tools
