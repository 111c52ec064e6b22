#pragma once
// Temporary files and folders under /tmp, named "vesk-<tag>-XXXXXX", made with
// mkstemp/mkdtemp (0600/0700). The scoped forms remove what they made on every path.

#include <string>
#include <string_view>

namespace platform {

// Path of a new empty file (0600), or "" when it could not be made.
std::string make_temp_file(std::string_view tag);
// Path of a new empty folder (0700), or "" when it could not be made.
std::string make_temp_dir(std::string_view tag);

// A temporary folder removed with everything in it when the scope ends.
struct TempDir {
  explicit TempDir(std::string_view tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;  // "" when it could not be made
};

// A temporary file removed when the scope ends.
struct TempFile {
  explicit TempFile(std::string_view tag);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path;  // "" when it could not be made
};

}  // namespace platform
