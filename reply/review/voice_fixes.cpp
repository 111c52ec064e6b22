/*
 * Counts third-person mentions of the bot's name and tests whether a draft repeats a run of words
 * from a reference, both under ASCII-only rules. names_self_third_person tries the name at every
 * offset and keeps matches that have a boundary on each side and no introduction before them.
 * shares_word_run reduces both texts with normalize_words, pads the reference with a blank at each
 * end, and searches for each window of n consecutive words as a needle with blanks on both sides,
 * so only whole words match.
 */
#include "reply/review/voice_fixes.h"

#include <vector>

#include "env/base/ascii.h"

namespace reply {

using base::equals_ci;

namespace {

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Any byte that is not a letter, digit, "_" or "-" is a boundary, including every byte of 0x80 and
// above.
bool is_name_boundary(char c) { return !(is_lower_or_digit(c) || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'); }

// "I'm " and "I am " before the name: the bot introducing itself. Letters in
// either case; the apostrophe is the ASCII one and the blanks are blanks.
bool is_introduction(std::string_view text, std::size_t at) {
  // The at >= 4 and at >= 5 checks keep substr inside the text.
  if (at >= 4 && equals_ci(text.substr(at - 4, 4), "i'm ")) return true;
  return at >= 5 && equals_ci(text.substr(at - 5, 5), "i am ");
}

}  // namespace

std::int64_t names_self_third_person(std::string_view text, std::string_view name) {
  if (name.empty()) return 0;
  std::int64_t count = 0;
  // Every offset is tried, including overlapping ones; in "KestelKestel" each copy fails the
  // boundary test against the other.
  for (std::size_t i = 0; i + name.size() <= text.size(); ++i) {
    if (!equals_ci(text.substr(i, name.size()), name)) continue;
    if (i > 0 && !is_name_boundary(text[i - 1])) continue;
    const std::size_t end = i + name.size();
    if (end < text.size() && !is_name_boundary(text[end])) continue;
    if (is_introduction(text, i)) continue;
    ++count;
  }
  return count;
}

void normalize_words(std::string_view text, std::string& out) {
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 0x20);
    } else if (is_lower_or_digit(c)) {
      out += c;
    } else if ((c == '\t' || c == '\n' || c == ' ') && !out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
}

bool shares_word_run(std::string_view text, std::string_view reference, std::int64_t n) {
  if (n < 1) return false;
  std::string words;
  normalize_words(text, words);
  // The leading blank also stops normalize_words from adding another blank at the start.
  std::string haystack = " ";
  normalize_words(reference, haystack);
  haystack += ' ';

  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] != ' ' && (i == 0 || words[i - 1] == ' ')) starts.push_back(i);
  }
  const std::size_t run = static_cast<std::size_t>(n);
  // For n = 4 and words "a b c d e", the starts are 0, 2, 4, 6 and 8. Window k = 0 ends at 7 and
  // gives the needle " a b c d ", and k = 1 is the last window.
  for (std::size_t k = 0; k + run <= starts.size(); ++k) {
    const std::size_t last = starts[k + run - 1];
    std::size_t end = words.find(' ', last);
    if (end == std::string::npos) end = words.size();
    std::string needle = " ";
    needle.append(words, starts[k], end - starts[k]);
    needle += ' ';
    if (haystack.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace reply
