#include "env/claims/whole_word.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace env
