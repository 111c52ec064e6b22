/*
 * Checks parse_rss_items on a whole CDATA feed and on a table of rows, each aimed at one rule.
 * unwrap_cdata is checked on its own table, and each row starts from a fresh output string.
 */
#include "tools/news_feed.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

// Wraps `inner` in a plain <item> element with no attributes.
std::string item(const std::string& inner) { return "<item>" + inner + "</item>"; }

TEST(ParseRssItems, CdataFeed) {
  const std::string feed =
      "<rss><channel><item><title><![CDATA[World Headline One]]></title><pubDate>Sun, 05 Dec 2026</pubDate>"
      "<description>Short summary text here.</description></item><item><title>Second Story - Reuters</title></item>"
      "</channel></rss>";
  std::string out;
  // The second item has no date, so its line has no parenthesised part, and it has no description
  // line.
  EXPECT_EQ(parse_rss_items(feed, 5, out), 2);
  EXPECT_EQ(out, "\u2022 World Headline One (Sun, 05 Dec 2026)\n  Short summary text here.\n\u2022 Second Story - Reuters\n");
}

TEST(ParseRssItems, Table) {
  // Bytes 175 and 176 are the two bytes of é. A cut at 175 bytes would split it, so the cut falls
  // after the 174 d's.
  const std::string long_description = std::string(174, 'd') + "\xc3\xa9" + "tail";  // the 175th byte begins é
  struct Row {
    const char* label;
    std::string feed;
    int64_t limit;
    int64_t items;
    std::string expected;
  };
  // Each row gives the expected item count and the exact text. An empty expected string means
  // nothing was appended, because titles that are missing or blank, or tag names that differ in
  // case or carry attributes, yield no item.
  const Row rows[] = {
      {"items without a title", item("<pubDate>x</pubDate>") + item("<title> </title>"), 5, 0, ""},
      {"title alone", item("<title>Only</title>"), 5, 1, "\u2022 Only\n"},
      {"the limit", item("<title>A</title>") + item("<title>B</title>") + item("<title>C</title>"), 2, 2,
       "\u2022 A\n\u2022 B\n"},
      {"a long date is cut to 25 bytes",
       item("<title>Zq</title><pubDate>Sun, 05 Dec 2026 10:00:00 GMT</pubDate>"), 5, 1,
       "\u2022 Zq (Sun, 05 Dec 2026 10:00:00)\n"},
      {"a description of 15 bytes is dropped", item("<title>Zq</title><description>fifteen bytes!!</description>"),
       5, 1, "\u2022 Zq\n"},
      {"a description of 16 bytes is kept", item("<title>Zq</title><description>sixteen bytes!!!</description>"),
       5, 1, "\u2022 Zq\n  sixteen bytes!!!\n"},
      {"a description is cut before a split character",
       item("<title>Zq</title><description>" + long_description + "</description>"), 5, 1,
       "\u2022 Zq\n  " + std::string(174, 'd') + "\n"},
      {"a description that repeats the headline is left out",
       item("<title>Storm hits the coast</title><description>STORM HITS THE COAST, says the agency</description>"),
       5, 1, "\u2022 Storm hits the coast\n"},
      {"CDATA holding HTML", item("<title><![CDATA[<b>Bold</b> news]]></title>"), 5, 1, "\u2022 Bold news\n"},
      {"escaped markup is decoded once", item("<title>&lt;b&gt; tag</title>"), 5, 1, "\u2022 <b> tag\n"},
      {"tag names are exact bytes", item("<Title>A</Title>") + item("<title type=\"x\">B</title>"), 5, 0, ""},
      {"<item> is preferred over an earlier <item ...>",
       "<item id=\"1\"><title>First</title></item>" + item("<title>Second</title>"), 5, 1, "\u2022 Second\n"},
      {"<item ...> when no <item> is left", "<item id=\"1\"><title>First</title></item>", 5, 1, "\u2022 First\n"},
      {"an item without </item> ends the parse", item("<title>A</title>") + "<item><title>B</title>", 5, 1,
       "\u2022 A\n"},
  };
  // SCOPED_TRACE names the row in any failure message.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out;
    EXPECT_EQ(parse_rss_items(row.feed, row.limit, out), row.items);
    EXPECT_EQ(out, row.expected);
  }
}

// unwrap_cdata returns true only for non-blank plain text, and always rewrites `out`.
TEST(UnwrapCdata, Table) {
  struct Row {
    const char* label;
    std::string text;
    const char* opening;
    const char* closing;
    bool result;
    const char* expected;
  };
  // The blank-only row shows that &nbsp; turns into blank text, so a field holding only that
  // entity counts as empty.
  const Row rows[] = {
      {"plain", "<t>  hello </t>", "<t>", "</t>", true, "hello"},
      {"CDATA taken off and trimmed", "<t> <![CDATA[  inner ]]> </t>", "<t>", "</t>", true, "inner"},
      {"twelve bytes are a CDATA wrapper", "<t><![CDATA[]]></t>", "<t>", "</t>", false, ""},
      {"the first closing tag after the opening one", "</t><t>a</t>b</t>", "<t>", "</t>", true, "a"},
      {"blank only", "<t> &nbsp; </t>", "<t>", "</t>", false, ""},
      {"no opening tag", "<u>x</u>", "<t>", "</t>", false, ""},
      {"no closing tag", "<t>x", "<t>", "</t>", false, ""},
      {"empty opening tag", "<t>x</t>", "", "</t>", false, ""},
      {"opening tag longer than the text", "<t>", "<title>", "</title>", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Seeded with text, so every row also checks that `out` is cleared, including on a false
    // result.
    std::string out = "old";
    EXPECT_EQ(unwrap_cdata(row.text, row.opening, row.closing, out), row.result);
    EXPECT_EQ(out, row.expected);
  }
}

}  // namespace
}  // namespace tools
