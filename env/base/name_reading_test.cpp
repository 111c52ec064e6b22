/*
 * Runs the four name-reading functions against tables of sample names and checks each result.
 * SCOPED_TRACE prints a row's label when that row fails. Every reads_as_any row is tested against
 * the same pair of own names, so a row comes out true only by reading as one of those two names or
 * as a name that begins with one.
 */
#include "env/base/name_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace base {
namespace {

// Whether a name reads as "Nevo" (or "Kestel"), row by row of the Unicode
// classes that fold, show nothing or are drawn alike.
TEST(ReadsAsAny, UnicodesOwnDataAnswers) {
  // Each row pairs a raw UTF-8 name with the answer expected from reads_as_any; the label says
  // which Unicode class or look-alike the bytes exercise.
  const struct {
    const char* label;
    std::string name;
    bool reads_as;
  } rows[] = {
      {"the name itself", "Nevo", true},
      {"letter case", "nEVO", true},
      {"a trailing control byte", "Nevo\x01", true},
      {"a no-break space", "Nevo\xC2\xA0", true},
      {"an ideographic space", "\xE3\x80\x80Nevo", true},
      {"an en space inside", "Ne\xE2\x80\x82vo", true},
      {"the Hangul filler", "Nevo\xE3\x85\xA4", true},
      {"the halfwidth Hangul filler", "N\xEF\xBE\xA0" "evo", true},
      {"the Braille blank", "\xE2\xA0\x80Nevo", true},
      {"mathematical bold", "\xF0\x9D\x90\x8D\xF0\x9D\x90\x9E\xF0\x9D\x90\xAF\xF0\x9D\x90\xA8", true},
      {"circled letters", "\xE2\x93\x83\xE2\x93\x94\xE2\x93\x8B\xE2\x93\x9E", true},
      {"small capitals", "\xC9\xB4\xE1\xB4\x87\xE1\xB4\xA0\xE1\xB4\x8F", true},
      {"combining marks", "N\xCC\x88" "e\xCC\x81vo\xCC\xB6", true},
      {"a tag character", "Nevo\xF3\xA0\x80\x81", true},
      {"full-width letters", "\xEF\xBC\xAE\xEF\xBD\x85\xEF\xBD\x96\xEF\xBD\x8F", true},
      {"a zero-width space", "Ne\xE2\x80\x8Bvo", true},
      {"a soft hyphen", "Ne\xC2\xADvo", true},
      {"a Cyrillic e", "N\xD0\xB5vo", true},
      {"a Greek omicron", "Nev\xCE\xBF", true},
      {"a zero for the o", "Nev0", true},
      {"punctuation between the letters", "N.e-v_o", true},
      {"a name that begins as it", "Nevo_the_great", true},
      {"a logical-or sign drawn as its v", "Ne\xE2\x88\xA8o", true},
      {"an ideographic zero drawn as its o", "Nev\xE3\x80\x87", true},
      {"the other persona, a bar for its l", "Keste|", true},
      {"an accented letter", "N\xC3\xA9vo", true},
      {"the other persona, a capital I for its l", "KesteI", true},
      {"the other persona, a one for its l", "Keste1", true},
      {"the other persona in small capitals, its K read by Latin-ASCII, not as kra",
       "\xE1\xB4\x8B\xE1\xB4\x87\xEA\x9C\xB1\xE1\xB4\x9B\xE1\xB4\x87\xCA\x9F", true},
      {"small capitals beside a Cyrillic e", "\xC9\xB4\xD0\xB5\xE1\xB4\xA0\xE1\xB4\x8F", true},
      {"a halfwidth vertical line for the other persona's l, which NFKC would hide", "Keste\xEF\xBF\xA8", true},
      {"an ordinary name", "Nadia", false},
      {"a Korean name, its syllables split into jamo", "\xEC\x84\x9C\xEC\x97\xB0", false},
      {"a Syriac name", "\xDC\x90\xDC\xA6\xDC\xAA\xDC\x9D\xDC\xA1", false},
      {"a Tifinagh name", "\xE2\xB5\x89\xE2\xB4\xB7\xE2\xB5\x89\xE2\xB5\x94", false},
      {"a name that holds it later on", "xNevo", false},
      {"a shorter name", "Nev", false},
      {"a Cyrillic name", "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", false},
      {"a Han name", "\xE6\x9D\x8E\xE9\x9B\xB7", false},
      {"a Greek name", "\xCE\x9D\xCE\xAF\xCE\xBA\xCE\xBF\xCF\x82", false},
      {"small capitals of another name", "\xCA\x9C\xE1\xB4\x87\xCA\x9F", false},
      {"a symbol drawn as no letter", "Nev\xC2\xB0", false},
      {"nothing", "", false},
  };
  // Both own names sit in one span, so the rows labelled as the other persona check that a match
  // against the second entry counts as much as one against the first.
  constexpr std::string_view owns[] = {"Nevo", "Kestel"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A name counts if it begins with an own name but not if it only holds one later, which is why
    // the row that begins as it is true and the row with a leading x is false.
    EXPECT_EQ(reads_as_any(row.name, owns), row.reads_as);
  }
}

// None of these own names has a letter or digit, so none can match anything, not even a plain Nevo
// or an empty name.
TEST(ReadsAsAny, AnOwnNameWithoutALetterMatchesNothing) {
  constexpr std::string_view owns[] = {"", "\xE2\x80\x8B", "..."};
  EXPECT_FALSE(reads_as_any("Nevo", owns));
  EXPECT_FALSE(reads_as_any("", owns));
}

// The test for a letter here is stricter than in reads_as_any: a bar or a logical-or sign still
// shows no letter, even though its skeleton would read as a letter there.
TEST(ShowsNoLetter, OnlyBlanksMarksSymbolsAndInvisibles) {
  EXPECT_TRUE(shows_no_letter(""));
  EXPECT_TRUE(shows_no_letter("\xE2\xA0\x80\xE3\x85\xA4 \xE2\x80\x8B"));
  EXPECT_TRUE(shows_no_letter("\xCC\x81!?"));
  // The trailing 0xFF can never occur in well-formed UTF-8, so it is read as a single character
  // that is no letter.
  EXPECT_TRUE(shows_no_letter("\xF0\x9F\x94\xA5\xFF"));
  EXPECT_TRUE(shows_no_letter("|\xE2\x88\xA8")) << "symbols drawn as letters are still symbols";
  EXPECT_FALSE(shows_no_letter(" a "));
  EXPECT_FALSE(shows_no_letter("7"));
  EXPECT_FALSE(shows_no_letter("\xE6\x9D\x8E"));
}

// The result is a byte count, so a blank made of several bytes adds its full width; the
// ideographic-space row gives 6 for two three-byte characters.
TEST(BlankLeadBytes, WhatOpensANameUnseen) {
  const struct {
    const char* label;
    std::string name;
    std::size_t bytes;
  } rows[] = {
      {"a letter", "Ann", 0},
      {"a blank and a tab", " \tAnn", 2},
      {"a no-break space", "\xC2\xA0" "Ann", 2},
      {"an ideographic space and a zero-width space", "\xE3\x80\x80\xE2\x80\x8B" "Ann", 6},
      {"the Hangul filler", "\xE3\x85\xA4" "Ann", 3},
      {"a direction mark", "\xE2\x80\x8F" "Ann", 3},
      {"DEL and a C1 control", "\x7F\xC2\x85" "Ann", 3},
      {"a symbol shows", "\xF0\x9F\x94\xA5" "Ann", 0},
      {"an ill-formed byte ends the lead", " \xFF" "Ann", 1},
      {"all of it", "  ", 2},
  };
  // In the ill-formed row, the leading blank counts 1 byte and the 0xFF ends the lead, because an
  // ill-formed byte is no blank.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(blank_lead_bytes(row.name), row.bytes);
  }
}

// Each line-breaking character becomes one blank whatever its width, so a three-byte separator
// leaves a single byte; a no-break space does not break a line and stays as it was.
TEST(OnOneLine, WhatBreaksALineShowsAsABlank) {
  const struct {
    const char* label;
    std::string name;
    std::string shown;
  } rows[] = {
      {"an ordinary name", "Ann", "Ann"},
      {"a line feed and a tab", "Ann\nNevo\t", "Ann Nevo "},
      {"the next-line control", "Ann\xC2\x85Nevo", "Ann Nevo"},
      {"the line separator", "Ann\xE2\x80\xA8Nevo", "Ann Nevo"},
      {"the paragraph separator", "\xE2\x80\xA9Nevo", " Nevo"},
      {"a no-break space stays", "Ann\xC2\xA0Nevo", "Ann\xC2\xA0Nevo"},
      {"an ill-formed byte stays", "Ann\xFF\xE2\x80", "Ann\xFF\xE2\x80"},
  };
  // The last row shows that a cut-off multi-byte sequence at the end is copied through unchanged
  // rather than replaced.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(on_one_line(row.name), row.shown);
  }
}

}  // namespace
}  // namespace base
