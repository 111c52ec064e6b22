#pragma once
// Texts of pieces: history records (a speaker, ": " and the text, each ended by
// the byte 0x1E) and lists of one name a line.

#include <cstddef>
#include <string_view>

namespace base {

inline constexpr char kRecordEnd = '\x1E';

// Calls visit on each non-empty piece between separators, a last piece without
// one included, in order; stops and gives true at the first visit that does.
template <typename Visit>
bool any_piece(std::string_view text, char separator, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty() && visit(piece)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace base
