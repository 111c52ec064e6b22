/*
 * Writes small tables into a temporary directory and checks the expectation lookup: which expect
 * row wins for a situation and action, what tmap_row_margin appends and returns, and when an
 * outcome counts as blocking. Each case rewrites tmap.tsv, so nothing carries over between cases.
 */
#include "env/tmap/tmap_expect.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/temp.h"

namespace env {
namespace {

// One 8-column row of kind expect; its margin is worked minus missed, and the last three columns
// (time 5, category 0.misc, score 0) play no part in the lookup.
std::string expect_row(const std::string& cause, const std::string& path, int worked, int missed) {
  return "expect\t" + cause + "\t" + path + "\t" + std::to_string(worked) + "\t" + std::to_string(missed) +
         "\t5\t0.misc\t0\n";
}

class TmapExpectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp.path.empty()); }
  // The file stays behind after the load, so tmap_row_margin, which loads from the directory
  // itself, sees the same rows.
  TmapTable table_of(const std::string& text) {
    EXPECT_TRUE(platform::write_file(temp.path + "/tmap.tsv", text));
    TmapTable table;
    tmap_load(temp.path, table);
    return table;
  }
  platform::TempDir temp{"tmap"};
};

TEST_F(TmapExpectTest, LargestMarginWinsAndTiesGoToTheLaterRowUnlessItWorkedLess) {
  struct Case {
    const char* label;
    std::string rows;
    int64_t expected;
  };
  // Margins traced: 3-1 and 2-0 both give 2 and the later row worked 2 < 3, so row 0; 3-1 twice
  // ties on both, so row 1; 1 against 5-1=4 gives row 1; in the fourth case the next row and the
  // looks cause are passed over and row 2 wins at margin -4, so a negative margin still counts.
  const Case cases[] = {
      {"equal margins, later row worked less: the first stays",
       expect_row("check status|look", "ok|gain", 3, 1) + expect_row("check status|look", "need", 2, 0), 0},
      {"equal margins and worked: the later wins",
       expect_row("check status|look", "ok|gain", 3, 1) + expect_row("check status|look", "need", 3, 1), 1},
      {"larger margin wins", expect_row("check status|look", "ok", 1, 0) + expect_row("check status|look", "fail", 5, 1), 1},
      {"other kinds and causes never count",
       "next\tcheck status|look\tok\t9\t0\t5\t0.misc\t0\n" + expect_row("check status|looks", "ok", 9, 0) +
           expect_row("check status|look", "fail", 0, 4),
       2},
      {"no row", expect_row("other|look", "ok", 1, 0), -1},
  };
  for (const Case& c : cases) {
    const TmapTable table = table_of(c.rows);
    EXPECT_EQ(tmap_expect_lookup(table, "check status", "  LOOK\t"), c.expected) << c.label;
  }
}

TEST_F(TmapExpectTest, RowMarginGivesThePathOrTheSentinel) {
  // Starting at x shows that the outcome is appended, not assigned.
  std::string expected = "x";
  EXPECT_EQ(tmap_row_margin(temp.path, "live_lookup", "web_search", expected), kTmapNoExpectation);
  EXPECT_EQ(expected, "x");

  table_of(expect_row("live_lookup|web_search", "fail", 1, 4) + expect_row("live_lookup|web_fetch", "ok", 2, 0));
  // Web_Search with its trailing blank is trimmed and lowered to web_search; that row's margin is
  // 1-4 = -3 and fail is appended.
  EXPECT_EQ(tmap_row_margin(temp.path, "live_lookup", "Web_Search ", expected), -3);
  EXPECT_EQ(expected, "xfail");
  expected.clear();
  EXPECT_EQ(tmap_row_margin(temp.path, "live_lookup", "get_time", expected), kTmapNoExpectation);
  EXPECT_EQ(expected, "");
}

TEST_F(TmapExpectTest, BlockingNeedsAProvenBlockingOutcome) {
  struct Case {
    const char* label;
    std::string path;
    int worked, missed;
    bool expected;
  };
  // fail at 3-1 = 2 meets the proof bar; at 2-1 = 1 it does not.
  const Case cases[] = {
      {"fail proven by margin 2", "fail", 3, 1, true},
      {"fail at margin 1 is not proven", "fail", 2, 1, false},
      {"need", "need", 2, 0, true},
      {"none", "none", 4, 0, true},
      {"wait", "wait", 2, 0, true},
      {"ok|full is one outcome word", "ok|full", 2, 0, true},
      {"ok never blocks", "ok", 50, 0, false},
      {"ok|gain is no blocking word", "ok|gain", 5, 0, false},
      {"no prefix match", "failed", 5, 0, false},
  };
  for (const Case& c : cases) {
    const TmapTable table = table_of(expect_row("direct_reason|web_search(x)", c.path, c.worked, c.missed));
    EXPECT_EQ(is_blocking_status(table, "direct_reason", "Web_Search(x)"), c.expected) << c.label;
  }
  EXPECT_FALSE(is_blocking_status(table_of(""), "direct_reason", "web_search(x)"));
}

}  // namespace
}  // namespace env
