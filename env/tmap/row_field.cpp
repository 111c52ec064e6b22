/*
 * Finds the first line that starts with a key and is longer than it, and appends what follows the
 * key.
 */
#include "env/tmap/row_field.h"

namespace env {

bool env_row_field(std::string_view text, std::string_view key, std::string& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.size() > key.size() && line.starts_with(key)) {
      out.append(line.substr(key.size()));
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace env
