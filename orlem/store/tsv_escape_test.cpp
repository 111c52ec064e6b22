/*
 * Tests the exact escaped bytes, round trips of awkward inputs, decoding of fields as stored, and
 * splitting that keeps empty pieces.
 */
#include "orlem/store/tsv_escape.h"

#include <gtest/gtest.h>

namespace orlem {
namespace {

TEST(TsvEscape, EncodesOnlyBackslashTabAndLineFeed) {
  std::string out = "kept|";
  // The "kept|" prefix shows that tsv_escape appends rather than overwrites, and CR and 0x01 pass
  // through unchanged.
  tsv_escape(out, std::string_view("a\\b\tc\nd\re\x01", 11));
  // 19 bytes: the 5 of "kept|", the 11 of the input, and 3 added backslashes for the backslash,
  // TAB and LF.
  EXPECT_EQ(out, std::string("kept|a\\\\b\\tc\\nd\re\x01", 19));
}

TEST(TsvEscape, RoundTripsAwkwardBytes) {
  struct Row {
    const char* label;
    std::string text;
  };
  // Rows built with an explicit length keep their embedded NUL, which a plain C string would cut
  // off.
  const Row rows[] = {
      {"empty", ""},
      {"tab lf cr", "a\tb\nc\rd"},
      {"backslash runs", "\\\\\\x\\"},
      {"escape look-alikes", "\\t\\n\\r"},
      {"lone trailing backslash", "end\\"},
      {"invalid utf-8", std::string("\xff\xfe\xc3(\x80", 5)},
      {"nul and control bytes", std::string("a\0b\x1e\x1f", 5)},
  };
  for (const Row& row : rows) {
    std::string encoded;
    tsv_escape(encoded, row.text);
    // The encoded text must hold no raw TAB or LF, so that it fits inside one field of one line.
    EXPECT_EQ(encoded.find('\t'), std::string::npos) << row.label;
    EXPECT_EQ(encoded.find('\n'), std::string::npos) << row.label;
    EXPECT_EQ(tsv_unescape(encoded), row.text) << row.label;
  }
}

TEST(TsvEscape, DecodesStoredFields) {
  struct Row {
    const char* label;
    const char* field;
    const char* decoded;
  };
  const Row rows[] = {
      {"tab and line feed", "a\\tb\\nc", "a\tb\nc"},
      {"double backslash", "a\\\\b", "a\\b"},
      {"backslash r is r, not CR", "a\\rb", "arb"},
      {"other escaped byte", "\\q\\\"", "q\""},
      {"lone trailing backslash stays", "end\\", "end\\"},
      {"raw CR stays", "line\r", "line\r"},
      {"escaped backslash then t", "\\\\t", "\\t"},
  };
  for (const Row& row : rows) EXPECT_EQ(tsv_unescape(row.field), row.decoded) << row.label;
}

TEST(SplitAt, KeepsEveryPieceEmptyOnesIncluded) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_at("a\t\tb", '\t'), (Pieces{"a", "", "b"}));
  EXPECT_EQ(split_at("a\n", '\n'), (Pieces{"a", ""}));
  EXPECT_EQ(split_at("", '\n'), (Pieces{""}));
  EXPECT_EQ(split_at("\t", '\t'), (Pieces{"", ""}));
}

}  // namespace
}  // namespace orlem
