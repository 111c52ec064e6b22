/*
 * Table-driven checks of strip_html. Each row of the first table feeds HTML into an empty buffer
 * and compares the appended text with the expected output. The second table starts from a
 * prefilled buffer, which shows that the byte cap counts what the buffer already held as well as
 * what is appended.
 */
#include "tools/strip_html.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

// Navigation, a drop-down and a footer around one paragraph. Only the paragraph text survives,
// with every entity decoded to ASCII, and the closing tag leaves the single trailing space.
constexpr const char* kFixtureH1 =
    "<nav><a href='/'>MORE PROJECTS</a></nav><select><option>All Regions</option><option>Argentina</option></select>"
    "<p>Clean&nbsp;text&#39;s&mdash;ok&bull;17&times;17</p><footer>All rights</footer>";

TEST(StripHtml, Table) {
  struct Row {
    const char* label;
    std::string html;
    const char* expected;
  };
  // Several rows trace the tag rules. In "<script>a<script>b</script>c</script>d" the inner opener
  // is swallowed and the first closer ends the block, so "c" stays. The stray "</script>" then
  // becomes one blank before "d". In "x <!-- x > y -->" the tag runs only to the first '>', and
  // its blank merges with the one before it.
  const Row rows[] = {
      {"fixture H1: blocks vanish, entities decode, one trailing space", kFixtureH1, "Clean text's-ok-17x17 "},
      {"empty input", "", ""},
      {"<header> is a head block", "a<header>nav</header>b", "ab"},
      {"<navbar>, <svgx> and <stylesheet> open blocks", "1<navbar>x</nav>2<svgx>y</svg>3<stylesheet>z</style>4",
       "1234"},
      {"unclosed script drops the rest", "keep<script>var x; more text", "keep"},
      {"unclosed select drops the rest", "keep<select><option>a", "keep"},
      {"blocks do not nest", "<script>a<script>b</script>c</script>d", "c d"},
      {"block end is the first '>' after the closing text", "x<script>1</script foo>y", "xy"},
      {"closing text without '>' ends the input", "x<script>1</script", "x"},
      {"text ending inside a tag", "abc <a href=", "abc "},
      {"a '<' opens a tag up to the next '>'", "a < b and c > d", "a d"},
      {"a comment ends at its first '>'", "x <!-- x > y -->", "x y -->"},
      {"a '>' outside a tag is text", "5 > 3", "5 > 3"},
      {"unknown named entities stay", "&copy; &eacute; &foo bar;", "&copy; &eacute; &foo bar;"},
      {"numeric entities outside 33..126 vanish", "a&#233;b&#x1F600;c", "abc"},
      {"numeric entities in range", "&#65;&#x41;&#X42;", "AAB"},
      {"numeric blanks use the separator rule", "a&#x20;&#160;b", "a b"},
      {"special numeric values", "&#8211;&#8217;&#8220;&#34;&#39;", "-'\"\"'"},
      {"malformed numeric entities are text", "&#;&#x;&#12a;", "&#;&#x;&#12a;"},
      {"produced text is never decoded again", "&amp;lt;", "&lt;"},
      {"&lt;b&gt; gives the characters", "&lt;b&gt;", "<b>"},
      {"named entities fold case", "&AMP;&Quot;&RARR;", "&\"->"},
      {"eleven name bytes still decode", "&#0000000065;", "A"},
      {"twelve name bytes are text", "&abcdefghijkl;", "&abcdefghijkl;"},
      {"&; is text", "&;", "&;"},
      {"a blank or '<' inside ends the candidate", "&am p; &am<b>p;", "&am p; &am p;"},
      {"blanks, tags and nbsp collapse", "a \t\r\n<b> &nbsp; </b>  b", "a b"},
      {"no space at the start of an empty buffer", "  <p>x</p>", "x "},
      {"other control bytes are dropped", "a\x0b\x0c\x01z", "az"},
      {"UTF-8 passes untouched", "caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},
  };
  // SCOPED_TRACE puts the row's label on any failure inside the loop, so a failing row can be told
  // from the others.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out;
    // The cap of 1777 is larger than any output in the table, so it never cuts a row here.
    strip_html(row.html, out, 1777);
    EXPECT_EQ(out, row.expected);
  }
}

// In "the cap counts what was there", three bytes are already present and the cap is 5, so only
// "ab" of "abcdef" fits. The entity row shows that a decoded "->" is appended whole even with one
// byte of room left, which ends at six bytes.
TEST(StripHtml, CapIsOnTheWholeBuffer) {
  struct Row {
    const char* label;
    std::string before;
    std::string html;
    int64_t cap;
    std::string expected;
  };
  const Row rows[] = {
      {"a full buffer takes nothing", "12345", "abc", 5, "12345"},
      {"an over-full buffer takes nothing", "123456", "abc", 5, "123456"},
      {"the cap counts what was there", "123", "abcdef", 5, "123ab"},
      {"a two-byte entity overruns by one", "", "abcd&rarr;xyz", 5, "abcd->"},
      {"the stop may split a character", "", "ab\xc3\xa9zz", 3, "ab\xc3"},
      {"the space flag starts false on a buffer ending in a space", "x ", "<b>y", 99, "x  y"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The buffer starts from row.before, so the space rule and the cap both see its earlier
    // contents.
    std::string out = row.before;
    strip_html(row.html, out, row.cap);
    EXPECT_EQ(out, row.expected);
  }
}

}  // namespace
}  // namespace tools
