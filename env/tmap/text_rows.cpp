/*
 * Returns the text before the first line feed and moves the view past it, or empties the view when
 * no line feed remains.
 */
#include "env/tmap/text_rows.h"

#include <cstddef>

namespace env {

std::string_view take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

}  // namespace env
