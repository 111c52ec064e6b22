/*
 * Checks form_url_decode and parse_ddg_lite against small hand-built pages. anchor and snippet
 * build markup in the shape the parser searches for. Each table row pairs an input with the exact
 * text, and for pages the hit count, that must come out.
 */
#include "tools/search_results.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

// A result anchor the way the service writes it: its redirect link carries the
// target, percent-encoded, in "uddg=".
std::string anchor(const std::string& encoded_target, const std::string& text) {
  // The "&amp;rut=1" after the target checks that the uddg value is cut at the next '&'.
  return "<a href=\"//search.example/l/?uddg=" + encoded_target + "&amp;rut=1\" class='result-link'>" + text + "</a>";
}

// The cell is closed with "</td>", the end the parser looks for after the snippet marker.
std::string snippet(const std::string& text) { return "<td class='result-snippet'>" + text + "</td>"; }

TEST(FormUrlDecode, Table) {
  struct Row {
    const char* text;
    const char* expected;
  };
  // The rows cover a '%' without two hex digits after it, hex digits in either case, a trailing
  // '%', a multibyte sequence rebuilt byte by byte, and empty input.
  const Row rows[] = {
      {"a+b%2Fc%zz%4", "a b/c%zz%4"},
      {"%41%6a%4A", "AjJ"},
      {"100%", "100%"},
      {"%e2%80%94", "\xe2\x80\x94"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // out starts non-empty to check that the decoder appends rather than replaces.
    std::string out = "<";
    form_url_decode(row.text, out);
    EXPECT_EQ(out, std::string("<") + row.expected);
  }
}

TEST(ParseDdgLite, FixtureH2GivesOneHitWithTheDecodedTarget) {
  // The leading select list has no result-link marker and is passed over. The backward '<' search
  // stops at the anchor's own '<', and "&nbsp;" in the snippet comes out as a plain space.
  const std::string page = "<select><option>Argentina</option></select>" +
                           anchor("https%3A%2F%2Fraror%2Dchat.example%2F", "Raror Chat") +
                           snippet("Self-hosted&nbsp;chat");
  std::string out;
  EXPECT_EQ(parse_ddg_lite(page, out), 1);
  EXPECT_EQ(out, "[1] Raror Chat \u2014 https://raror-chat.example/\n    Self-hosted chat\n");
}

TEST(ParseDdgLite, Table) {
  std::string eight;
  // Eight results meet the seven-hit cap, so the expected text lists only the first seven, none
  // with a snippet line.
  for (int i = 1; i <= 8; ++i) eight += anchor("https%3A%2F%2Fsite" + std::to_string(i) + ".example%2F", "Hit " + std::to_string(i));
  std::string seven_lines;
  for (int i = 1; i <= 7; ++i)
    seven_lines += "[" + std::to_string(i) + "] Hit " + std::to_string(i) + " \u2014 https://site" + std::to_string(i) + ".example/\n";

  struct Row {
    const char* label;
    std::string page;
    int64_t hits;
    std::string expected;
  };
  // In the blank-titles row the first title strips to blanks, so "Second" is numbered 1. In the
  // later-snippet row, F's snippet search stops at G's marker, so "about G" belongs only to G.
  const Row rows[] = {
      {"no result-link", "<html><a href='x'>Plain</a></html>", 0, ""},
      {"eight results give seven hits", eight, 7, seven_lines},
      {"blank titles use no number",
       anchor("a", " <b> </b> ") + anchor("https%3A%2F%2Fb.example", "Second"), 1,
       "[1] Second \u2014 https://b.example\n"},
      {"no uddg: the href with entities decoded",
       "<a class=\"result-link\" href=\"https://c.example/?a=1&amp;b=2\">C</a>", 1,
       "[1] C \u2014 https://c.example/?a=1&b=2\n"},
      {"href without a value", "<a class='result-link' href=>D</a>", 1, "[1] D\n"},
      {"unquoted href ends at a blank", "<a href=https://e.example/x class='result-link'>E</a>", 1,
       "[1] E \u2014 https://e.example/x\n"},
      {"a later result's snippet is not attached",
       anchor("https%3A%2F%2Ff.example", "F") + anchor("https%3A%2F%2Fg.example", "G") + snippet("about G"), 2,
       "[1] F \u2014 https://f.example\n[2] G \u2014 https://g.example\n    about G\n"},
      {"an anchor without </a> ends the parse",
       anchor("https%3A%2F%2Fh.example", "H") + "<a class='result-link' href='i'>never closed", 1,
       "[1] H \u2014 https://h.example\n"},
      {"a snippet without </td> runs to near the end",
       anchor("https%3A%2F%2Fj.example", "J") + "<td class='result-snippet'>open cell text", 1,
       "[1] J \u2014 https://j.example\n    open cell\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out;
    EXPECT_EQ(parse_ddg_lite(row.page, out), row.hits);
    EXPECT_EQ(out, row.expected);
  }
}

}  // namespace
}  // namespace tools
