/*
 * Collects the words next_word finds, left to right, each search starting at the previous word's
 * end, and keeps those of at least min_bytes bytes as views into text.
 */
#include "env/base/word_runs.h"

#include "env/base/text_reading.h"

namespace base {

std::vector<std::string_view> word_runs(std::string_view text, std::size_t min_bytes) {
  std::vector<std::string_view> runs;
  for (std::optional<TextSpan> word = next_word(text, 0); word; word = next_word(text, word->end)) {
    // The views point into text's buffer, so the caller's text must outlive the returned vector.
    if (word->end - word->begin >= min_bytes) runs.push_back(text.substr(word->begin, word->end - word->begin));
  }
  return runs;
}

}  // namespace base
