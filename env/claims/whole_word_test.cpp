/*
 * Tests has_whole_word on a labelled table of needle, text, fold flag and expected answer, often
 * pairing a folded row with an exact row on the same input so that the two boundary rules can be
 * compared. A second test draws texts and needles pseudo-randomly from a small alphabet. It checks
 * that folded_whole_words lists a needle's folded form exactly when has_whole_word with folding
 * finds the needle.
 */
#include "env/claims/whole_word.h"

#include <gtest/gtest.h>

#include "env/base/text_reading.h"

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
  // Pairs show where the rules part: before "work", '@' is no exact left boundary, but folding
  // accepts it because '@' is no letter, digit, mark or '_'.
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
      {"hyphen after ends the word when folding", "nevo", "nevo-bot", true, true},
      {"hyphen after, exact", "nevo", "nevo-bot", false, false},
      {"hyphen before counts only when folding", "bot", "nevo-bot", true, true},
      {"hyphen before, exact", "bot", "nevo-bot", false, false},
      {"a letter of any script before joins the word", "bot", "\xC3\xA9" "bot", true, false},
      {"a letter of any script after joins the word", "bot", "bot\xC3\xA9", true, false},
      {"a symbol before counts when folding", "bot", "\xE2\x86\x92" "bot", true, true},  // →bot
      {"fullwidth comma after", "Nevo", "Nevo\xEF\xBC\x8C\xE6\x98\x8E\xE5\xA4\xA9", true, true},
      {"ideographic comma after", "Nevo", "Nevo\xE3\x80\x81", true, true},
      {"fullwidth question mark after, blank before", "Nevo", "\xE4\xBD\xA0\xE5\xA5\xBD Nevo\xEF\xBC\x9F", true, true},
      {"one-character ellipsis after", "Nevo", "Nevo\xE2\x80\xA6 are you there?", true, true},
      {"em dash after", "Nevo", "Nevo\xE2\x80\x94 quick question", true, true},
      {"Han letter before joins the word", "Nevo", "\xE4\xBD\xA0Nevo", true, false},
      {"fullwidth comma after, exact", "Nevo", "Nevo\xEF\xBC\x8C", false, false},
      {"Cyrillic case folds", "\xD0\xA5\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80",
       "\xD1\x85\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80, stop", true, true},  // Хелпер in "хелпер, stop"
      {"Cyrillic case, exact", "\xD0\xA5\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80",
       "\xD1\x85\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80, stop", false, false},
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
// needles drawn from a small alphabet of characters of both cases, blanks,
// the bytes the boundary rules name, letters that fold to other bytes and
// pieces of characters, so that every rule meets every other.
TEST(FoldedWholeWords, APieceListedIsExactlyAWholeWordFound) {
  // Each entry is a string that may hold several bytes, so a needle of three draws can be longer
  // than kLongest; such needles are skipped below.
  const std::vector<std::string> alphabet = {
      "a", "A", "b", "B", " ", "_", "-", ".", ",", "!", "?", ":", ";", "(", ")", "*", "/", "[", "]", "|", "'", "\"",
      "`", "@", "\x01", "\xC3", "\xA9", "\xD0\x96", "\xD0\xB6", "\xC3\x9F", "SS", "s", "\xEF\xBC\x8C", "\xE2\x80\xA6",
      "\xCC\x81"};  // Ж ж ß ， … and a combining acute
  // The seed is fixed, so every run draws the same texts and a failure repeats exactly.
  uint64_t state = 3;
  const auto draw = [&](std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The high bits of the state pick the entry, and the modulo keeps the index inside the
      // alphabet.
      out += alphabet[(state >> 33) % alphabet.size()];
    }
    return out;
  };
  // No character of the alphabet folds to a different number of bytes, so a
  // needle's occurrences are as long as it is.
  constexpr std::size_t kLongest = 6;
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    // Text lengths cycle from 0 to 39 draws, so round 0 tests an empty text.
    const std::string text = draw(round % 40);
    const std::vector<std::string> listed = folded_whole_words(text, kLongest);
    // The listed pieces may repeat, and a set makes the lookup a membership test.
    const std::set<std::string> pieces(listed.begin(), listed.end());
    for (int n = 0; n < 40; ++n) {
      const std::string needle = draw(1 + n % 3);
      if (needle.size() > kLongest) continue;
      const bool whole = has_whole_word(needle, text, true);
      // Both sides are folded: the pieces come back folded, so the needle is folded before the
      // lookup.
      EXPECT_EQ(pieces.contains(base::case_folded(needle)), whole) << "needle '" << needle << "' in '" << text << "'";
      found += whole;
    }
  }
  // Guards against a draw that rarely produces a match, which would make the equality checks pass
  // without testing anything.
  EXPECT_GT(found, 100) << "the draws meet often enough to test something";
  EXPECT_TRUE(folded_whole_words("", kLongest).empty());
}

}  // namespace
}  // namespace env
