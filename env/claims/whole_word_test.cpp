#include "env/claims/whole_word.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace env {
namespace {

TEST(HasWholeWord, Table) {
  struct Row {
    const char* label;
    std::string needle;
    std::string text;
    bool fold;
    bool expected;
  };
  const Row rows[] = {
      {"word before a full stop", "stop", "please stop.", true, true},
      {"word before a full stop, exact", "stop", "please stop.", false, true},
      {"longer word after", "stop", "stopped", true, false},
      {"longer word after, exact", "stop", "stopped", false, false},
      {"longer word before", "stop", "nonstop", true, false},
      {"longer word before, exact", "stop", "nonstop", false, false},
      {"first occurrence fails, a later one counts", "stop", "stops, stop", true, true},
      {"at sign before is no boundary when exact", "work", "@work", false, false},
      {"at sign before counts when folding", "work", "@work", true, true},
      {"sigil word in parentheses, exact", "!work", "(!work)", false, true},
      {"folding only with the flag", "Nevo", "hey nevo!", false, false},
      {"folding", "Nevo", "hey nevo!", true, true},
      {"in parentheses", "nevo", "(Nevo)", true, true},
      {"inside a longer word", "nevo", "nevolution", true, false},
      {"hyphen after is no right boundary", "nevo", "nevo-bot", true, false},
      {"hyphen before counts only when folding", "bot", "nevo-bot", true, true},
      {"hyphen before, exact", "bot", "nevo-bot", false, false},
      {"byte above 0x7f before counts when folding", "bot", "\xC3\xA9" "bot", true, true},
      {"byte above 0x7f after is no boundary", "bot", "bot\xC3\xA9", true, false},
      {"control byte before and after", "go", "\x01go\x1e", false, true},
      {"question mark and colon after", "you", "you? you:", false, true},
      {"backtick quotes", "cmd", "`cmd`", false, true},
      {"underscore joins words", "word", "word_two", true, false},
      {"whole text", "word", "word", false, true},
      {"empty needle", "", "anything", true, false},
      {"needle longer than text", "longer", "long", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(has_whole_word(row.needle, row.text, row.fold), row.expected);
  }
}

// The pieces must say for every needle what the search says: texts and
// needles drawn from a small alphabet of letters of both cases, blanks and
// the bytes the boundary rules name, so that every rule meets every other.
TEST(FoldedWholeWords, APieceListedIsExactlyAWholeWordFound) {
  const std::string alphabet = "aAbB _-.,!?:;()*/[]|'\"`@\x01\xC3\xA9";
  uint64_t state = 3;
  const auto draw = [&](std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      out += alphabet[(state >> 33) % alphabet.size()];
    }
    return out;
  };
  constexpr std::size_t kLongest = 5;
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = draw(round % 40);
    const std::vector<std::string> listed = folded_whole_words(text, kLongest);
    const std::set<std::string> pieces(listed.begin(), listed.end());
    for (int n = 0; n < 40; ++n) {
      const std::string needle = draw(1 + n % kLongest);
      std::string folded = needle;
      for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      const bool whole = has_whole_word(needle, text, true);
      EXPECT_EQ(pieces.contains(folded), whole) << "needle '" << needle << "' in '" << text << "'";
      found += whole;
    }
  }
  EXPECT_GT(found, 100) << "the draws meet often enough to test something";
  EXPECT_TRUE(folded_whole_words("", kLongest).empty());
}

}  // namespace
}  // namespace env
