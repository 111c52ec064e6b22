/*
 * Strips speaker labels and mentions from chat text. Each LF-separated line may lose one leading
 * "label: " prefix; its remaining words, except those that begin with "@", are appended to one
 * output joined by single blanks.
 */
#include "orlem/skills/speaker_labels.h"

#include <algorithm>

#include "env/base/ascii.h"

namespace orlem {
namespace {

constexpr std::size_t kMaxLabel = 32;

bool label_byte(char c) { return base::is_word_byte(c) || c == '.' || c == '-'; }

std::string_view without_label(std::string_view line) {
  const std::size_t colon = line.find(':');
  // The colon must be followed by a blank, so "10:30" and "a:b" keep their text.
  if (colon == std::string_view::npos || colon + 1 >= line.size() || line[colon + 1] != ' ') return line;
  const std::string_view label = line.substr(0, colon);
  // Only the first colon of the line is checked: "a.b-c: x: y" loses "a.b-c: " and keeps "x: y".
  if (label.empty() || label.size() > kMaxLabel || !std::all_of(label.begin(), label.end(), label_byte)) return line;
  return line.substr(colon + 2);
}

}  // namespace

std::string strip_speaker_labels(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // <= lets the last line, or empty text, be handled once; start = size + 1 then ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view rest = without_label(text.substr(start, end - start));
    while (!rest.empty()) {
      const auto word_start = std::find_if_not(rest.begin(), rest.end(), base::is_trim_blank);
      const auto word_end = std::find_if(word_start, rest.end(), base::is_trim_blank);
      const std::string_view word(word_start, word_end);
      // Mentions are dropped, and blanks are written only between kept words, so "bot: @a @b"
      // gives "".
      if (!word.empty() && word.front() != '@') {
        if (!out.empty()) out += ' ';
        out += word;
      }
      rest = std::string_view(word_end, rest.end());
    }
    start = end + 1;
  }
  return out;
}

}  // namespace orlem
