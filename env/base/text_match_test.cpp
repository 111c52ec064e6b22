/*
 * Table tests pin the byte-level case-insensitive matchers of text_match.h: containment, search
 * from an offset, prefixes, a list of alternatives split on '|', and replacement into an output
 * string. Each row carries a label that is shown on failure, through SCOPED_TRACE or a streamed
 * message. The rows fix the edge cases callers lean on: letters fold, while other ASCII, NUL and
 * bytes above 0x80 match only themselves.
 */
#include "env/base/text_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace base {
namespace {

// The bracket row pins that only letters fold: '[' (0x5B) and '{' (0x7B) lie 0x20 apart, as 'A'
// and 'a' do, yet must not match. An empty needle is absent even in empty text.
TEST(ContainsCi, Table) {
  struct Row {
    const char* label;
    std::string text;
    std::string needle;
    bool expected;
  };
  const Row rows[] = {
      {"empty needle", "abc", "", false},
      {"empty needle, empty text", "", "", false},
      {"needle longer than text", "ab", "abc", false},
      {"needle as long as the text", "HeLLo", "hello", true},
      {"same length, one byte off", "hellp", "hello", false},
      {"at position 0", "stop now", "STOP", true},
      {"at the last start position", "please stop", "Stop", true},
      {"substring, not a word", "please stop now", "STOP", true},
      {"inside a longer word", "endgame", "game", true},
      {"absent", "endgame", "games", false},
      {"non-letters are not folded", "a[b", "a{b", false},
      {"bytes above 0x80 are not folded", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9", false},
      {"bytes above 0x80 match themselves", "caf\xC3\xA9!", "AF\xC3\xA9", true},
      {"NUL bytes are ordinary bytes", std::string("a\0B", 3), std::string("\0b", 2), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(contains_ci(row.text, row.needle), row.expected);
  }
}

// Needles past the short-needle scan take the table search: the rows pin
// that both find the same first occurrence, overlaps and folding included.
TEST(FindCi, Table) {
  const std::string a17(17, 'a');
  // Its only occurrence in the 27-byte text below starts at 9. After each partial match, the
  // search must fall back inside the needle rather than skip past the bytes it has read.
  const std::string period = "abcabcabcabcabcabd";  // 18 bytes, a border of its own
  struct Row {
    const char* label;
    std::string text;
    std::string needle;
    std::size_t from;
    std::size_t expected;
  };
  const std::size_t none = std::string_view::npos;
  // In the near-miss row the first 'b' follows only 16 'a's, one short of the needle's 17, so the
  // match starts at 17. In the from row, from 1 skips the match at 0 and finds the one after the
  // dash at 18.
  const Row rows[] = {
      {"short needle", "Say Hello", "hello", 0, 4},
      {"short needle, from past it", "hello hello", "HELLO", 1, 6},
      {"empty needle", "abc", "", 0, none},
      {"from past the end", "abc", "c", 4, none},
      {"from at the end", "abc", "c", 3, none},
      {"long needle folded", "x" + std::string(20, 'B') + "y", std::string(20, 'b'), 0, 1},
      {"long needle after a near miss", std::string(16, 'a') + "b" + a17 + "b", a17 + "b", 0, 17},
      {"long needle absent", std::string(40, 'a'), a17 + "b", 0, none},
      {"long needle whose start recurs inside it", "abcabcabcabcabcabcabcabcabd", period, 0, 9},
      {"long needle, from past its first place", a17 + "-" + a17, a17, 1, 18},
      {"long needle, bytes above 0x80 not folded", "\xC3\x89" + a17, "\xC3\xA9" + a17, 0, none},
      {"long needle as long as the text", "ABCDEFGHIJKLMNOPQR", "abcdefghijklmnopqr", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(find_ci(row.text, row.needle, row.from), row.expected);
    // contains_ci on the rest of the text must agree with find_ci. std::min clamps from 4 on a
    // 3-byte text to 3, because substr past the size throws std::out_of_range.
    EXPECT_EQ(contains_ci(row.text.substr(std::min(row.from, row.text.size())), row.needle),
              row.expected != none);
  }
}

TEST(StartsWithCi, Table) {
  struct Row {
    const char* label;
    std::string_view text;
    std::string_view prefix;
    bool expected;
  };
  // An empty prefix matches any text, unlike an empty needle in contains_ci.
  const Row rows[] = {
      {"folded", "HTTPS://x", "https://", true},
      {"empty prefix", "abc", "", true},
      {"longer than the text", "ab", "abc", false},
      {"only at the start", "xNEW:", "new:", false},
  };
  for (const Row& row : rows) EXPECT_EQ(starts_with_ci(row.text, row.prefix), row.expected) << row.label;
}

TEST(ContainsAnyCi, Table) {
  struct Row {
    const char* label;
    std::string_view text;
    std::string_view alternatives;
    bool expected;
  };
  // Empty alternatives never match, and alternatives are not trimmed: 'count ' keeps its blank and
  // so misses 'counted'.
  const Row rows[] = {
      {"first alternative", "please PLAY now", "play|earn|buy", true},
      {"last alternative", "time to buy", "play|earn|buy", true},
      {"inside a longer word", "an endgame", "game|move", true},
      {"none of them", "hello there", "play|earn|buy", false},
      {"empty alternatives occur nowhere", "hello", "||", false},
      {"empty list", "hello", "", false},
      {"a blank is part of the alternative", "counted", "count |tally", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(contains_any_ci(row.text, row.alternatives), row.expected);
  }
}

TEST(ReplaceCi, Table) {
  struct Row {
    const char* label;
    std::string text;
    std::string needle;
    std::string replacement;
    std::string expected;
  };
  // Matches are taken left to right and consumed. 'aaaa' holds 'aa' at 0 and 2, giving 'bb', while
  // 'aaa' matches only at 0, leaving 'ba'.
  const Row rows[] = {
      {"no overlap", "aaaa", "aa", "b", "bb"},
      {"left to right", "aaa", "aa", "b", "ba"},
      {"empty replacement deletes, blanks stay", "x BOB y bob z", "Bob", "", "x  y  z"},
      {"replacement holding the needle is not rescanned", "ab", "a", "aa", "aab"},
      {"replacement inserted as given", "Hi NEVO", "nevo", "Kestel", "Hi Kestel"},
      {"empty needle copies", "text", "", "x", "text"},
      {"needle longer than text copies", "ab", "abc", "x", "ab"},
      {"empty text", "", "a", "b", ""},
      {"bytes above 0x80 untouched next to a match", "\xC3\xA9nevo\xC3\xA9", "NEVO", "-",
       "\xC3\xA9-\xC3\xA9"},
      {"match at the very end", "hey bob", "BOB", "you", "hey you"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The prefilled output pins that replace_ci overwrites out rather than appending to it.
    std::string out = "old content";
    replace_ci(row.text, row.needle, row.replacement, out);
    EXPECT_EQ(out, row.expected);
  }
}

// Here text and out are the same string, and the result must still be built from the message as it
// was before the call.
TEST(ReplaceCi, TextMayBeAViewOfOut) {
  std::string message = "@Nevo hello nevo";
  replace_ci(message, "nevo", "", message);
  EXPECT_EQ(message, "@ hello ");
}

}  // namespace
}  // namespace base
