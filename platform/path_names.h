#pragma once
// The two parts of a path as text, with nothing looked up on disk: the
// folder it names a file in, and the file's name there.

#include <string>

namespace platform {

// The folder part of a path ("." when there is none, "/" at the root) and the
// name after its last "/".
std::string path_folder(const std::string& path);
std::string path_name(const std::string& path);

}  // namespace platform
