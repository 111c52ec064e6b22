#include "env/tmap/text_rows.h"

#include <cstddef>

namespace env {

std::string_view take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

void tsv_row(std::string& table, std::string_view first, std::string_view second) {
  std::string row(first);
  row += '\t';
  row += second;
  for (std::string_view rest = table; !rest.empty();) {
    if (take_line(rest) == row) return;
  }
  row += '\n';
  table += row;
}

bool env_row_field(std::string_view text, std::string_view key, std::string& out) {
  while (!text.empty()) {
    const std::string_view line = take_line(text);
    if (line.size() > key.size() && line.substr(0, key.size()) == key) {
      out += line.substr(key.size());
      return true;
    }
  }
  return false;
}

}  // namespace env
