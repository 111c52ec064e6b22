#pragma once
// Files and directories. Every function reports failure by its result.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The whole file; nullopt when it cannot be opened or read (a directory included).
std::optional<std::string> read_file(const std::string& path);

// Appends bytes (creating the file with the mode); false when it could not.
bool append_file(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Opens truncated (created with the mode) and writes the bytes; false on failure.
bool write_file(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Writes a temporary file in the same directory, named uniquely for this writer
// (process id and a counter), then renames it over `path`. A failed write leaves
// the old file whole and removes the temporary file.
bool write_file_atomic(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Creates the directory and every missing parent with the mode; true when the
// directory exists afterwards.
bool make_dirs(const std::string& path, unsigned mode = 0700);

bool is_directory(const std::string& path);
bool file_exists(const std::string& path);  // anything at the path, directories included

// Removes a file or a whole tree; true when nothing is left at the path.
bool remove_tree(const std::string& path);

bool rename_path(const std::string& from, const std::string& to);

}  // namespace platform
