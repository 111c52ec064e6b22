#include "env/base/word_runs.h"

#include "env/base/ascii.h"

namespace base {

std::vector<std::string_view> word_runs(std::string_view text, std::size_t min_bytes) {
  std::vector<std::string_view> runs;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_word_byte(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && is_word_byte(text[end])) ++end;
    if (end - at >= min_bytes) runs.push_back(text.substr(at, end - at));
    at = end;
  }
  return runs;
}

}  // namespace base
