/*
 * Keeps a text table of tab-joined two-field rows, adding a row only when no LF-split line already
 * equals it.
 */
#include "env/tmap/tsv_row.h"

namespace env {

void tsv_row(std::string& table, std::string_view first, std::string_view second) {
  std::string row;
  row.reserve(first.size() + second.size() + 1);
  row.append(first).push_back('\t');
  row.append(second);
  const std::string_view text(table);
  std::size_t start = 0;
  // `<=` also visits the empty piece after a final LF; a row always holds a tab, so that piece
  // never matches.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == row) return;
    start = end + 1;
  }
  table.append(row).push_back('\n');
}

}  // namespace env
