/*
 * Tests catalog_add on the shared game knowledge under a pinned clock (1700000000) and tests the
 * row lookups on literal tables. Catalogue rows are TAB-separated, with the command in field 0,
 * the source in field 2, the status in field 3 and the time last seen in field 5.
 */
#include "env/core/command_catalog.h"

#include <gtest/gtest.h>

#include <string>

#include "env/core/game_knowledge.h"
#include "env/core/game_memory_testing.h"
#include "env/core/table_fields.h"

namespace env {
namespace {

using game_memory_testing::GameMemoryTest;

class CatalogAdd : public GameMemoryTest {
 protected:
  std::string& catalog() { return game_knowledge().catalog; }
  // Field 2 of every row.
  std::string sources() {
    std::string out;
    for_each_row(catalog(), [&](std::string_view row) { out.append(tab_field(row, 2)).push_back('\n'); });
    return out;
  }
};

// The cut cases work out as follows. "#" plus 39 p's is 40 bytes. A 60-byte cut of the first line
// would split the two-byte character, so only the 59 a's stay. The sent command keeps 40 bytes
// ("!a", tab, "b", newline, "c", 34 x's), and then the tab turns into a space and the newline into
// " / ".
TEST_F(CatalogAdd, SourceOfAReply) {
  const std::string two_byte = "\xC3\xA9";
  const struct {
    const char* label;
    std::string reply;
    std::string sent;
    std::string source;
  } rows[] = {
      {"a page line", "  Shop \n\n#Page2\n!buy\n!sell\n!list", "!help", "Shop / #Page2"},
      {"the sent command", "Shop\n!buy\n!sell\n!list", "!help", "Shop | !help"},
      {"no sent command", "Shop\n!buy\n!sell\n!list", "", "Shop"},
      {"a page line after the next two is not looked at", "Shop\n!buy\n!sell\n#Page2 !list", "", "Shop"},
      {"page line cut to 40", "Shop\n#" + std::string(50, 'p') + "\n!buy", "", "Shop / #" + std::string(39, 'p')},
      {"first line cut inside a character", std::string(59, 'a') + two_byte + "b !buy", "",
       std::string(59, 'a')},
      {"sent command cut and flattened", "Shop !buy", "!a\tb\nc" + std::string(50, 'x'),
       "Shop !buy | !a b / c" + std::string(34, 'x')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    catalog().clear();
    catalog_add(row.reply, row.sent);
    EXPECT_EQ(tab_field(catalog(), 2), row.source) << catalog();
  }
}

TEST_F(CatalogAdd, AListingThatNoLongerNamesACommandMarksItStale) {
  catalog_add("Help\n!work\n!fish\n!shop\n!sell", "!help");
  const std::string four = catalog();
  EXPECT_EQ(four,
            "!work\t\tHelp | !help\tlive\t\t1700000000\n"
            "!fish\t\tHelp | !help\tlive\t\t1700000000\n"
            "!shop\t\tHelp | !help\tlive\t\t1700000000\n"
            "!sell\t\tHelp | !help\tlive\t\t1700000000\n");
  game_memory_testing::pinned_seconds() += 60;
  // Three of the four commands from the same source are listed again: those take the new time,
  // while !sell turns stale and keeps its old time.
  catalog_add("Help\n!work\n!fish\n!shop", "!help");
  EXPECT_EQ(catalog(),
            "!work\t\tHelp | !help\tlive\t\t1700000060\n"
            "!fish\t\tHelp | !help\tlive\t\t1700000060\n"
            "!shop\t\tHelp | !help\tlive\t\t1700000060\n"
            "!sell\t\tHelp | !help\tstale\t\t1700000000\n");

  // Two commands make no listing: nothing turns stale, sources stay.
  catalog() = four;
  catalog_add("Help\n!work\n!fish", "!help");
  EXPECT_EQ(sources(), "Help | !help\nHelp | !help\nHelp | !help\nHelp | !help\n");
  EXPECT_EQ(catalog().find("stale"), std::string::npos) << catalog();

  // A source one byte off is another listing's.
  catalog() = four;
  // Three commands would make a listing, yet nothing turns stale.
  catalog_add("Help\n!work\n!fish\n!shop", "!help2");
  EXPECT_EQ(catalog().find("stale"), std::string::npos) << catalog();

  // A stale row printed again is live again.
  catalog() = "!sell\t\tHelp | !help\tstale\t\t5\n";
  // The reply's own source would be "market: !sell", yet the row keeps its old source; only the
  // status and the time change.
  catalog_add("market: !sell", "");
  EXPECT_EQ(catalog(), "!sell\t\tHelp | !help\tlive\t\t1700000060\n");
}

TEST_F(CatalogAdd, ReplyWithoutACommandChangesNothing) {
  // The blank line and the bare "!x" row must come back byte for byte.
  const std::string before = "!work\t\tHelp\tlive\t\t5\n\n!x\n";
  for (const char* reply : {"Press <Buy Sword> to buy", "", "paths /usr/bin and example.com", "a:!work"}) {
    SCOPED_TRACE(reply);
    catalog() = before;
    catalog_add(reply, "!help");
    EXPECT_EQ(catalog(), before);
  }
}

TEST_F(CatalogAdd, ALabelTwiceMakesOneRow) {
  // The first line is the label itself, so it is also the source.
  catalog_add("<Buy Sword>\n<Buy Sword>", "");
  EXPECT_EQ(catalog(), "<Buy Sword>\t\t<Buy Sword>\tlive\t\t1700000000\n");
}

TEST_F(CatalogAdd, AFullCatalogArchivesItsStaleRows) {
  game_knowledge().game_dir = games.path;
  std::string rows;
  // 478 rows is one above kCatalogCap; i % 100 == 1 makes !c1, !c101, !c201, !c301 and !c401
  // stale, leaving 473 live rows.
  for (int i = 0; i < 478; ++i) {
    rows += "!c" + std::to_string(i) + "\t\tsrc\t" + (i % 100 == 1 ? "stale" : "live") + "\t\t5\n";
  }
  catalog() = rows;
  catalog_add("try !c0", "");
  std::size_t kept = 0;
  for_each_row(catalog(), [&](std::string_view row) {
    ++kept;
    EXPECT_EQ(tab_field(row, 3), "live") << row;
  });
  EXPECT_EQ(kept, 473u);
  // Each archived row is prefixed with the time and the reason, and lands in archive.tsv under
  // game_dir.
  const std::string archive = content(games.path + "/archive.tsv");
  EXPECT_EQ(archive,
            "1700000000\tcatalog full: stale command\t!c1\t\tsrc\tstale\t\t5\n"
            "1700000000\tcatalog full: stale command\t!c101\t\tsrc\tstale\t\t5\n"
            "1700000000\tcatalog full: stale command\t!c201\t\tsrc\tstale\t\t5\n"
            "1700000000\tcatalog full: stale command\t!c301\t\tsrc\tstale\t\t5\n"
            "1700000000\tcatalog full: stale command\t!c401\t\tsrc\tstale\t\t5\n");

  // Live rows never leave, so the catalogue may stay above the cap.
  std::string live_rows;
  for (int i = 0; i < 478; ++i) live_rows += "!c" + std::to_string(i) + "\t\tsrc\tlive\t\t5\n";
  catalog() = live_rows;
  catalog_add("try !c0", "");
  // Only !c0 changes, its time going from 5 to the pinned time; all 478 rows stay.
  const bool unchanged_but_the_first = catalog() == "!c0\t\tsrc\tlive\t\t1700000000\n" + live_rows.substr(live_rows.find('\n') + 1);
  EXPECT_TRUE(unchanged_but_the_first);
}

TEST(CatalogRowTests, StatusAndPresence) {
  const std::string table = "!work\t\tsrc\tstale\t\t1\n!fish\t\tsrc\tlive\t\t1\n!fis\n";
  const struct {
    const char* key;
    bool exists;
    bool live;
    bool stale;
  } rows[] = {
      {"!work", true, false, true},
      {"!fish", true, true, false},
      {"!fis", true, false, false},
      {"!Work", false, false, false},
      {"!wor", false, false, false},
  };
  // Field 0 must match exactly: "!Work" differs in case and "!wor" is only a prefix, so neither is
  // found; "!fis" has no further fields, so it exists with neither status.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    bool exists = false;
    bool live = false;
    bool stale = false;
    catalog_row_exists(table, row.key, exists);
    catalog_row_live(table, row.key, live);
    catalog_row_stale(table, row.key, stale);
    EXPECT_EQ(exists, row.exists);
    EXPECT_EQ(live, row.live);
    EXPECT_EQ(stale, row.stale);
  }
  bool kept = true;
  catalog_row_live(table, "!absent", kept);
  EXPECT_TRUE(kept) << "a found flag is never cleared";
}

}  // namespace
}  // namespace env
