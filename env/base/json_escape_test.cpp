/*
 * Checks json_escape_lite against tables of text and the bytes it should append. The tables cover
 * the ASCII rules, valid UTF-8 of each length, and ill-formed UTF-8. Every row goes through check,
 * which starts from a string already holding "[", so each row also shows that the call appends and
 * keeps what out held.
 */
#include "env/base/json_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

struct Row {
  const char* label;
  std::string text;
  std::string expected;
};

// SCOPED_TRACE adds the row's label to any failure, so a failing row in a table can be told from
// the rest.
void check(const Row& row) {
  SCOPED_TRACE(row.label);
  std::string out = "[";
  json_escape_lite(row.text, out);
  EXPECT_EQ(out, "[" + row.expected);  // appends to what is there
}

// CR is dropped rather than escaped, so a CR LF pair comes out as a single \n.
TEST(JsonEscapeLite, AsciiRules) {
  const Row rows[] = {
      {"empty text appends nothing", "", ""},
      {"double quote", "say \"hi\"", "say \\\"hi\\\""},
      {"backslash", "a\\b", "a\\\\b"},
      {"CR LF becomes \\n", "one\r\ntwo", "one\\ntwo"},
      {"tab", "a\tb", "a\\tb"},
      {"NUL and ESC dropped", std::string("a\0b\x1b[0m", 7), "ab[0m"},
      {"other control bytes dropped", "\x01\x08\x0b\x0c\x1e\x1f|", "|"},
      {"DEL and slash kept raw", "\x7f/", "\x7f/"},
      {"no \\u escapes, no quotes added", "plain", "plain"},
  };
  for (const Row& row : rows) check(row);
}

// The lowest and highest code point of each length, and the one just below the surrogates, sit at
// the edges of the ranges a decoder has to check.
TEST(JsonEscapeLite, ValidUtf8PassesByteForByte) {
  const Row rows[] = {
      {"two-byte", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"three-byte", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lowest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
       "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"},
      {"highest of each length", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"just below the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"U+FFFD itself", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Row& row : rows) check(row);
}

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD.
TEST(JsonEscapeLite, IllFormedUtf8BecomesReplacementCharacters) {
  // r is U+FFFD in UTF-8. For "\xE0\x80\xAF", E0 cannot take 80 as its next byte, so E0, 80 and AF
  // each stand alone and give three of r.
  const std::string r = "\xEF\xBF\xBD";
  const Row rows[] = {
      {"lone continuation byte", "a\x80z", "a" + r + "z"},
      {"truncated three-byte sequence at the end", "ab\xE2\x82", "ab" + r},
      {"truncated sequence before ASCII", "\xE2\x82\"", r + "\\\""},
      {"truncated four-byte sequence", "\xF0\x9F\x98!", r + "!"},
      {"overlong C0 80", "\xC0\x80", r + r},
      {"overlong C1", "\xC1\xBF", r + r},
      {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", r + r + r + r},
      {"surrogate ED A0 80", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"F5 and above start nothing", "\xF5\x80\xFF", r + r + r},
      {"lead followed by a new lead", "\xC3\xC3\xA9", r + "\xC3\xA9"},
      {"two continuation bytes", "\xA9\xA9", r + r},
  };
  for (const Row& row : rows) check(row);
}

}  // namespace
}  // namespace base
