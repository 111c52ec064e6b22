/*
 * Splits the list at each LF and compares every piece with the name under case folding; an empty
 * name is refused before any scan.
 */
#include "skarvel/name_list.h"

#include <cstddef>

#include "env/base/text_reading.h"

namespace skarvel {

bool name_listed(std::string_view list, std::string_view name) {
  if (name.empty()) return false;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view line = list.substr(start, end - start);
    if (base::equals_folded(line, name)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace skarvel
