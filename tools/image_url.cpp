/*
 * Classifies an address as an image link by its path alone. The path is cut at the first "?" or
 * "#" and its end is compared, ASCII case folded, against five extensions.
 */
#include "tools/image_url.h"

#include "env/base/ascii.h"

namespace tools {

namespace {

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  // The size check comes first, so the start given to substr is never past the end.
  return text.size() >= suffix.size() && base::equals_ci(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

bool is_image_url(std::string_view url) {
  if (url.size() < 5) return false;
  const std::string_view path = url.substr(0, url.find_first_of("?#"));
  for (std::string_view extension : {".png", ".jpg", ".gif", ".jpeg", ".webp"}) {
    if (ends_with_ci(path, extension)) return true;
  }
  return false;
}

}  // namespace tools
