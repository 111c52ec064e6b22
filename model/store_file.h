#pragma once
// Reading a small store file of the persona's own: a file that is missing reads
// as empty, and one that is there but cannot be taken whole (not a regular
// file, over its cap, a failed read) is told apart, so that no writer ever
// rewrites rows it could not read.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace model {

enum class StoreFileRead { missing, read, unreadable };

// Appends the whole file to out on `read`; out is unchanged otherwise.
StoreFileRead read_store_file(const std::string& path, std::size_t cap, std::string& out);

// The pieces between separators, empty ones included: the lines of a store
// file at LF, the fields of a line at TAB. An empty text is one empty piece.
std::vector<std::string_view> split_pieces(std::string_view text, char separator);

}  // namespace model
