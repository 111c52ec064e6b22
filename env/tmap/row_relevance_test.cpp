/*
 * Writes small tmap.tsv tables into a temporary directory and checks which row tmap_row_score and
 * tmap_lookup choose. Each case rewrites the whole file, and the concept sphere is installed
 * empty, so every similarity can be worked out by counting shared words.
 */
#include "env/tmap/row_relevance.h"

#include <gtest/gtest.h>

#include <string>

#include "orlem/sphere/concept_sphere.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace env {
namespace {

// Builds one table line from kind, cause, path, worked and missed, with the last three fields
// fixed. The expectations treat the margin as worked minus missed, so (2, 1) gives 1 and (0, 3)
// gives -3.
std::string row(const std::string& kind, const std::string& cause, const std::string& path, int worked,
                int missed) {
  return kind + "\t" + cause + "\t" + path + "\t" + std::to_string(worked) + "\t" + std::to_string(missed) +
         "\t5\t0.misc\t0\n";
}

class RowRelevanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orlem::sphere_install(orlem::ConceptSphere{});  // plain word overlap
    ASSERT_FALSE(temp.path.empty());
  }
  void write_table(const std::string& text) { ASSERT_TRUE(platform::write_file(temp.path + "/tmap.tsv", text)); }
  platform::TempDir temp{"tmap"};
};

TEST_F(RowRelevanceTest, RowScorePicksTheMostSimilarRowOfTheKind) {
  struct Case {
    const char* label;
    std::string rows;
    double threshold;
    int64_t margin;
    std::string path;
  };
  // With key "find the shop", the exact row beats "find the big shop" although its margin is 1
  // against 9. Rows (3, 0) then (2, 1) tie at 1.0, and the later margin of 1 is smaller, so the
  // first row and its margin 3 come back.
  const Case cases[] = {
      {"an equal cause counts as 1.0 whatever the threshold",
       row("goal", "x y z", "other", 5, 0) + row("goal", "find the shop", "shop", 2, 0), 0.99, 2, "shop"},
      {"equal similarity and margin: the later row",
       row("goal", "find the shop", "first", 2, 1) + row("goal", "find the shop", "second", 2, 1), 0.45, 1,
       "second"},
      {"equal similarity, later row of smaller margin: the earlier",
       row("goal", "find the shop", "first", 3, 0) + row("goal", "find the shop", "second", 2, 1), 0.45, 3,
       "first"},
      {"higher similarity beats margin",
       row("goal", "find the big shop", "near", 9, 0) + row("goal", "find the shop", "exact", 1, 0), 0.45, 1,
       "exact"},
      {"overlap at the threshold qualifies (3 of 4 words shared is 0.75)",
       row("goal", "find the shop now", "near", 1, 0), 0.75, 1, "near"},
      {"overlap below the threshold does not", row("goal", "find the shop now", "near", 1, 0), 0.76, kTmapNoRow, ""},
      {"a weak row still gives its path", row("goal", "find the shop", "lost", 0, 3), 0.45, -3, "lost"},
      {"other kinds never count", row("chat_goal", "find the shop", "lost", 5, 0), 0.45, kTmapNoRow, ""},
  };
  for (const Case& c : cases) {
    write_table(c.rows);
    std::string out;
    EXPECT_EQ(tmap_row_score(temp.path, "goal", "find the shop", c.threshold, out), c.margin) << c.label;
    EXPECT_EQ(out, c.path) << c.label;
  }
  std::string out;
  // A directory without a table acts as an empty table: no row qualifies and out stays empty.
  EXPECT_EQ(tmap_row_score(temp.path + "/missing", "goal", "find the shop", 0.45, out), kTmapNoRow);
  EXPECT_EQ(out, "");
}

TEST_F(RowRelevanceTest, LookupTakesTheLargestMarginThenTheLaterRow) {
  struct Case {
    const char* label;
    std::string rows;
    int64_t expected;
  };
  // tmap_lookup gives an index. (5, 3) and (3, 1) both have margin 2, and the later row worked
  // fewer times, so the result is 0. Margins 1, -4 and 6 give 2.
  const Case cases[] = {
      {"equal margins, later row worked less", row("gauge", "check status", "a", 5, 3) + row("gauge", "check status", "b", 3, 1), 0},
      {"equal rows: the later", row("gauge", "check status", "a", 3, 1) + row("gauge", "check status", "b", 3, 1), 1},
      {"larger margin", row("gauge", "check status", "a", 1, 0) + row("gauge", "check status", "b", 0, 4) +
                            row("gauge", "check status", "c", 7, 1), 2},
      {"kind and cause must both match", row("goal", "check status", "a", 1, 0) + row("gauge", "check", "b", 1, 0), -1},
  };
  for (const Case& c : cases) {
    write_table(c.rows);
    TmapTable table;
    tmap_load(temp.path, table);
    EXPECT_EQ(tmap_lookup(table, "gauge", "check status"), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace env
