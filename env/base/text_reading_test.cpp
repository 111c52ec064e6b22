/*
 * Tests the Unicode-aware reading of text_reading.h: letters and digits across scripts, word
 * edges, folded search from a byte offset, whole-word search, folded prefix and suffix lengths,
 * replacement and stepping through words. Every position is a byte offset into UTF-8, so spans
 * count bytes: a Cyrillic letter is 2 and a Kelvin sign 3. ASCII needles take a byte search only
 * when no character of the text folds into ASCII, so some rows place such characters in the text
 * to force full folding.
 */
#include "env/base/text_reading.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Emoji, punctuation, a lone combining mark and a superscript digit lack General Category L and
// Nd, so those texts hold none. Ill-formed bytes decode to a negative code, which is skipped.
TEST(TextReading, LettersAndDigitsOfEveryScript) {
  struct Row {
    const char* label;
    std::string text;
    bool holds;
  };
  const Row rows[] = {
      {"Latin", "a", true},
      {"Cyrillic", "\xD0\xBF\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB4\xD0\xB0", true},  // погода
      {"Greek", "\xCF\x84\xCE\xB9", true},                                  // τι
      {"Hebrew", "\xD7\x9E\xD7\x94", true},                                 // מה
      {"Arabic", "\xD9\x83\xD9\x85", true},                                 // كم
      {"Han", "\xE6\x98\x8E\xE5\xA4\xA9", true},                           // 明天
      {"Hiragana", "\xE3\x81\xAF", true},                                   // は
      {"Hangul", "\xEC\x84\x9C\xEC\x97\xB0", true},                        // 서연
      {"Devanagari", "\xE0\xA4\x95", true},                                 // क
      {"Thai", "\xE0\xB8\x81", true},                                       // ก
      {"Georgian", "\xE1\x83\x90", true},                                   // ა
      {"Arabic-Indic digit", "\xD9\xA3", true},                             // ٣
      {"ASCII digit", " 7 ", true},
      {"ASCII punctuation", " ?!.,@ ", false},
      {"CJK punctuation", "\xEF\xBC\x8C\xE3\x80\x81\xE3\x80\x82\xEF\xBC\x9F\xEF\xBC\x81", false},  // ，、。？！
      {"ellipsis and dash", "\xE2\x80\xA6\xE2\x80\x94", false},
      {"a lone combining mark", "\xCC\x81", false},
      {"an emoji", "\xF0\x9F\x91\x8D", false},
      {"superscript two is no decimal digit", "\xC2\xB2", false},
      {"ill-formed bytes", "\xC3\x28\xFF", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) EXPECT_EQ(holds_letter_or_digit(row.text), row.holds) << row.label;
}

TEST(TextReading, WordEnds) {
  struct Row {
    const char* label;
    std::string text;
    std::size_t at;
    bool open;    // no word goes on across `at` from the left
    bool closed;  // nor to the right
  };
  // A combining mark is a word character, so a word goes on across 4 in its row. An ill-formed
  // byte is not one, so a word opens after it at 1. The open check decodes the character that ends
  // at `at`, such as the 3-byte letter or blank that ends at 3.
  const Row rows[] = {
      {"start of text", "Nevo", 0, true, false},
      {"end of text", "Nevo", 4, false, true},
      {"fullwidth comma after", "Nevo\xEF\xBC\x8C", 4, false, true},
      {"ideographic comma after", "Nevo\xE3\x80\x81", 4, false, true},
      {"ellipsis after", "Nevo\xE2\x80\xA6", 4, false, true},
      {"underscore after", "Nevo_fan", 4, false, false},
      {"letter of another script after", "Nevo\xD0\xB0", 4, false, false},
      {"a combining mark belongs to the letter before", "Nevo\xCC\x81", 4, false, false},
      {"Han letter before", "\xE4\xBD\xA0Nevo", 3, false, false},
      {"ideographic blank before", "\xE3\x80\x80Nevo", 3, true, false},
      {"ill-formed byte before", "\xFFNevo", 1, true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(word_open_at(row.text, row.at), row.open) << row.label;
    EXPECT_EQ(word_closed_at(row.text, row.at), row.closed) << row.label;
  }
}

TEST(TextReading, FoldedSearch) {
  struct Row {
    const char* label;
    std::string text;
    std::string needle;
    std::size_t from;
    std::optional<TextSpan> found;
  };
  // The 2-byte sharp s folds to 'ss', so the 7-byte needle 'STRASSE' spans all 7 text bytes, while
  // 'stras' would end inside that folding and is absent. The Kelvin row spans 3 + 5 = 8 bytes.
  // From 2 lands on the blank after a 2-byte letter, so the match runs from 3 to 7.
  const Row rows[] = {
      {"ASCII", "hey NEVO", "nevo", 0, TextSpan{4, 8}},
      {"Cyrillic case", "\xD0\xA5\xD0\x95\xD0\x9B\xD0\x9F\xD0\x95\xD0\xA0!", "\xD1\x85\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80",
       0, TextSpan{0, 12}},  // ХЕЛПЕР! / хелпер
      {"Greek final sigma folds as sigma", "\xCE\xA3\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x82", 0,
       TextSpan{0, 6}},  // ΣΟΣ / σος
      {"sharp s is ss, whole", "stra\xC3\x9F" "e", "STRASSE", 0, TextSpan{0, 7}},
      {"never half a character", "stra\xC3\x9F" "e", "stras", 0, std::nullopt},
      {"Kelvin sign folds to k", "\xE2\x84\xAA" "estel", "kestel", 0, TextSpan{0, 8}},
      {"from skips what is before", "nevo nevo", "NEVO", 1, TextSpan{5, 9}},
      {"from after a non-ASCII start", "\xD0\x90 nevo", "nevo", 2, TextSpan{3, 7}},
      {"ill-formed bytes match only themselves", "a\xFF" "b", "\xFF" "B", 0, TextSpan{1, 3}},
      {"empty needle", "abc", "", 0, std::nullopt},
  };
  for (const Row& row : rows) {
    const std::optional<TextSpan> found = find_folded(row.text, row.needle, row.from);
    // ASSERT ends the test on a mismatch, so row.found is dereferenced only when both hold a
    // value.
    ASSERT_EQ(found.has_value(), row.found.has_value()) << row.label;
    if (found) {
      EXPECT_EQ(found->begin, row.found->begin) << row.label;
      EXPECT_EQ(found->end, row.found->end) << row.label;
    }
  }
}

TEST(TextReading, FoldedWordsPrefixesAndReplacement) {
  const std::string upper = "\xD0\xA5\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80";  // Хелпер
  const std::string lower = "\xD1\x85\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80";  // хелпер
  EXPECT_TRUE(equals_folded(upper, lower));
  EXPECT_FALSE(equals_folded(upper, lower + "a"));
  EXPECT_EQ(folded_prefix_bytes(lower + " stop", upper), 12u);
  EXPECT_EQ(folded_prefix_bytes("stra\xC3\x9F" "e", "STRAS"), std::nullopt);
  // The 3-byte ligature folds to 'ff', so 'FFO' covers it and the 'o' after it: 3 + 1 = 4 bytes of
  // text.
  EXPECT_EQ(folded_prefix_bytes("\xEF\xAC\x80" "ort", "FFO"), 4u);  // ﬀort
  // A one-byte suffix can cover more text: the 3-byte character folds to 'k', so 3 is returned.
  EXPECT_EQ(folded_suffix_bytes("the \xE2\x84\xAA", "k"), 3u);      // Kelvin sign
  EXPECT_EQ(folded_suffix_bytes("stop " + lower, upper), 12u);
  EXPECT_EQ(folded_suffix_bytes("x", upper), std::nullopt);
  EXPECT_EQ(replaced_folded("@" + lower + " hi @" + upper, "@" + upper, ""), " hi ");
  EXPECT_EQ(replaced_folded("aAa", "a", "b"), "bbb");
  // Letters past ASCII that fold into it meet an ASCII needle.
  EXPECT_EQ(replaced_folded("STRA\xE1\xBA\x9E" "E stra\xC3\x9F" "e", "ss", "-"), "STRA-E stra-e");
  // The Kelvin sign folds into ASCII, so this ASCII needle goes through full folding, and the 9
  // bytes of '@', the sign and 'estel' are removed.
  EXPECT_EQ(replaced_folded("@\xE2\x84\xAA" "estel hi", "@kestel", ""), " hi");

  // Overlapping tries: the first occurrence that stands as a word counts.
  const std::optional<TextSpan> word = find_folded_word("Nevolution, NEVO\xEF\xBC\x8C", "nevo");
  ASSERT_TRUE(word.has_value());
  // The word at 0 starts with the needle but goes on with a letter. The occurrence at 12, after
  // the comma and blank, is closed by a fullwidth comma.
  EXPECT_EQ(word->begin, 12u);
  EXPECT_FALSE(find_folded_word(lower + "_fan", upper).has_value());
  EXPECT_TRUE(find_folded_word("\xE2\x80\x94" + lower + "\xE2\x80\xA6", upper).has_value());  // —хелпер…
}

TEST(TextReading, NextWord) {
  // The text runs two blanks, a 12-byte word, a punctuation character and a blank, then a word
  // that '_' and a digit keep going. Each call starts at the previous end, and the third call
  // finds none.
  const std::string text = "  \xD0\xBF\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB4\xD0\xB0\xEF\xBC\x9F caf\xC3\xA9_2";
  const std::optional<TextSpan> first = next_word(text, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(text.substr(first->begin, first->end - first->begin), "\xD0\xBF\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB4\xD0\xB0");
  const std::optional<TextSpan> second = next_word(text, first->end);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(text.substr(second->begin, second->end - second->begin), "caf\xC3\xA9_2");
  EXPECT_FALSE(next_word(text, second->end).has_value());
}

}  // namespace
}  // namespace base
