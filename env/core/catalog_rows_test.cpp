/*
 * Checks catalogue parsing through tables and small catalogues. It covers the boundaries and cuts
 * of find_command_usage, how tokens are split, a full refresh-then-add pass on a listing, and a
 * refresh of a text that is no listing.
 */
#include "env/core/catalog_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace env {
namespace {

const std::string dot = "\xC2\xB7";

TEST(FindCommandUsage, Table) {
  const struct {
    const char* label;
    std::string printed;
    std::string token;
    bool found;
    std::string usage;
    std::string what;
  } rows[] = {
      {"help line", "!buy <item> " + dot + " buy one item\n!sell", "!buy", true, "<item>", "buy one item"},
      {"comma stops the usage", "!sell, /x (y) " + dot + " sells things", "!sell", true, "", "sells things"},
      {"slash stops the usage", "!sell/all " + dot + " a", "!sell", true, "", "a"},
      {"parenthesis stops the usage", "!work(x) " + dot + " w", "!work", true, "", "w"},
      {"a question after a blank stops it", "!go ?x", "!go", true, "", ""},
      {"a question inside a word does not", "!go a?b", "!go", true, "a?b", ""},
      {"a line break stops usage and description", "!go x\n" + dot + " y", "!go", true, "x", ""},
      {"longer word skipped for a later one", "!workshop then !work 5", "!work", true, "5", ""},
      {"a colon before is no boundary", "a:!work now", "!work", false, "", ""},
      {"a letter before is no boundary", "x!work now", "!work", false, "", ""},
      {"a hyphen after ends the word", "!work-x", "!work", true, "", ""},
      {"exact letter case only", "!Work now", "!work", false, "", ""},
      {"usage cut at 40 bytes before trimming", "!go " + std::string(50, 'a'), "!go", true, std::string(39, 'a'), ""},
      {"usage starting with punctuation is dropped", "!go - does things", "!go", true, "", ""},
      {"usage in brackets", "!go [n]", "!go", true, "[n]", ""},
      {"description of 91 bytes, 91st byte continues a character",
       "!go " + dot + " " + std::string(89, 'x') + "\xC3\xA9", "!go", true, "", std::string(89, 'x')},
      {"description of 92 bytes, 91st byte starts a character",
       "!go " + dot + " " + std::string(90, 'x') + "\xC3\xA9", "!go", true, "", std::string(90, 'x')},
      {"dot at the very end", "!go " + dot, "!go", true, "", ""},
      {"label inside a sentence", "press <Buy Sword> now", "<Buy Sword>", false, "", ""},
      {"label at the head of a line", "Shop\n  <Buy Sword> " + dot + " 5 gold", "<Buy Sword>", true, "", ""},
      {"label on a line that begins with a parenthesis", "(shop) <Buy Sword>", "<Buy Sword>", true, "", ""},
      {"label after a tab", "x\n\t<Buy>", "<Buy>", false, "", ""},
      {"not printed", "nothing here", "!go", false, "", ""},
  };
  // usage and what start as "u" and "w". This shows that the function appends, and that a false
  // result appends nothing at all.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string usage = "u";
    std::string what = "w";
    EXPECT_EQ(find_command_usage(row.printed, row.token, usage, what), row.found);
    EXPECT_EQ(usage, "u" + row.usage);
    EXPECT_EQ(what, "w" + row.what);
  }
}

TEST(ForEachCommandToken, LabelsStayWhole) {
  std::vector<std::string> seen;
  // The trailing blank yields an empty token, which is never visited.
  for_each_command_token("!work <Buy Sword> --help <x> ", [&](std::string_view token) { seen.emplace_back(token); });
  EXPECT_EQ(seen, (std::vector<std::string>{"!work", "<Buy Sword>", "--help", "<x>"}));
}

TEST(CatalogRows, RefreshStaleAndNewRows) {
  // The blank line is dropped. "!Shop" tests case folding, "!gone" is absent from found, "!other"
  // has a source differing by one byte, and "!short" has a single field.
  const std::string catalog =
      "!work\t<n>\tHelp\tlive\tworks\t10\n"
      "\n"
      "!Shop\t\tHelp\tlive\tthe shop\t10\n"
      "!gone\t\tHelp\tlive\told\t10\n"
      "!other\t\tHelp!\tlive\t\t10\n"
      "!short\n";
  const std::string printed = "Help\n!work [n] " + dot + " earn coins\n!shop\n!fish\n!fish";
  const std::string found = std::string("!work\x1e!shop\x1e!fish\x1e");
  std::string next;
  std::string refreshed;
  // A count of 3 makes this a listing. "!Shop" is matched through the folded list, but
  // find_command_usage looks for "!Shop" exactly, finds nothing, and so keeps the old usage and
  // description.
  catalog_refresh_rows(catalog, found, printed, next, 3, "Help", 99, refreshed);
  EXPECT_EQ(next,
            "!work\t[n]\tHelp\tlive\tearn coins\t99\n"
            "!Shop\t\tHelp\tlive\tthe shop\t99\n"
            "!gone\t\tHelp\tstale\told\t10\n"
            "!other\t\tHelp!\tlive\t\t10\n"
            "!short\n");
  EXPECT_EQ(refreshed, std::string("!work\x1e!Shop\x1e"));
  // Only the first "!fish" is added. A line break follows it, so its usage and description are
  // empty. "!shop" is skipped because refreshed holds "!Shop", and "!absent" is not in found.
  catalog_add_new_rows("!work !shop !fish !fish !absent ", found, refreshed, printed, next, "Help", 99);
  EXPECT_TRUE(next.ends_with("!short\n!fish\t\tHelp\tlive\t\t99\n")) << next;
  EXPECT_EQ(refreshed, std::string("!work\x1e!Shop\x1e!fish\x1e"));
}

TEST(CatalogRows, TextsThatAreNoListingOnlyRefresh) {
  const std::string catalog = "!a\tu\tOld\tlive\tw\t10\n!b\t\tHelp\tlive\t\t10\n!c\t\tHelp\tstale\t\t5\n";
  std::string next;
  std::string refreshed;
  // With a count of 2, "!a" keeps its source "Old", and the unlisted "!b" stays live. The comma
  // stops "!a"'s usage, so the old "u" is kept.
  catalog_refresh_rows(catalog, std::string("!a\x1e!c\x1e"), "!a, !c", next, 2, "Help", 99, refreshed);
  EXPECT_EQ(next, "!a\tu\tOld\tlive\tw\t99\n!b\t\tHelp\tlive\t\t10\n!c\t\tHelp\tlive\t\t99\n");
}

}  // namespace
}  // namespace env
