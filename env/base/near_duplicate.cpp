/*
 * Splits each text into runs of word bytes, counts the runs that occur anywhere in the other text
 * ignoring case, and requires that share to reach the threshold in both directions.
 */
#include "env/base/near_duplicate.h"

#include <cstdint>

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace base {

namespace {

constexpr std::size_t kMinWordLength = 3;

struct WordShare {
  int64_t words = 0;
  int64_t shared = 0;
};

WordShare share_of_words(std::string_view text, std::string_view other) {
  WordShare share;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && is_word_byte(text[end])) ++end;
    // Runs shorter than three bytes, such as "to", are skipped and count toward neither total.
    if (end - i >= kMinWordLength) {
      ++share.words;
      if (contains_ci(other, text.substr(i, end - i))) ++share.shared;
    }
    i = end + 1;  // the byte at `end` is no word byte, or the text has ended
  }
  return share;
}

bool enough(const WordShare& share, int64_t tenths) {
  // Compared without division: 4 shared of 5 words at 8 tenths gives 40 >= 40, so it passes.
  return share.shared * 10 >= share.words * tenths;
}

}  // namespace

bool near_duplicate(std::string_view a, std::string_view b, int tenths) {
  WordShare of_a = share_of_words(a, b);
  WordShare of_b = share_of_words(b, a);
  return of_a.words > 0 && of_b.words > 0 && enough(of_a, tenths) && enough(of_b, tenths);
}

}  // namespace base
