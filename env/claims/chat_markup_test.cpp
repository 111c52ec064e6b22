/*
 * Checks strip_chat_markup row by row, covering each markup form at its edges and both settings of
 * keep_marks.
 */
#include "env/claims/chat_markup.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

// "c#fffff" has five hex digits, one short of the eight bytes a colour start needs, so it is
// copied whole. "**bold**\r\n\ta" becomes "bold\n a" because CR is dropped, LF is kept and the TAB
// becomes a blank.
TEST(StripChatMarkup, Table) {
  const struct {
    const char* label;
    std::string text;
    bool keep_marks;
    std::string expected;
  } rows[] = {
      {"colour kept marks", "Sold for c#22c55e$63.50#c with `?sell`", true, "Sold for $63.50 with `?sell`"},
      {"colour without marks", "Sold for c#22c55e$63.50#c with `?sell`", false, "Sold for $63.50 with ?sell"},
      {"letter before the c", "abc#22c55e", false, "abc#22c55e"},
      {"uppercase hex digit", "c#22C55Ex", false, "c#22C55Ex"},
      {"colour start at the very end", "x c#ffffff", false, "x "},
      {"colour start one byte short", "c#fffff", false, "c#fffff"},
      {"colour end before a word byte", "#cat", false, "#cat"},
      {"colour end at the end", "red#c", false, "red"},
      {"time tag", "ready <t:1700000000:R>!", false, "ready !"},
      {"time tag without close", "ready <t:17000", false, "ready "},
      {"time tag needs a digit", "<t:x00>", false, "<t:x00>"},
      {"time tag needs five bytes", "<t:1", false, "<t:1"},
      {"stars, CR and tabs", "**bold**\r\n\ta", false, "bold\n a"},
      {"stars, CR and tabs kept", "**b**\r\t", true, "**b**\r\t"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The output starts non-empty, which shows that the function appends rather than replacing
    // what is there.
    std::string out = "<";
    strip_chat_markup(row.text, out, row.keep_marks);
    EXPECT_EQ(out, "<" + row.expected) << "appends to what the output holds";
  }
}

}  // namespace
}  // namespace env
