/*
 * Checks each section builder against a tmap.tsv written into a fresh temporary directory,
 * comparing the whole appended text, including the line feeds around each header. Rows come from
 * test_rows::line, whose last_seen defaults to the pinned time, so rows given a smaller time rank
 * as older. Most cases start out with "x" to show that text already in out is kept and that an
 * empty result appends nothing.
 */
#include "env/tmap/run_sections.h"

#include <gtest/gtest.h>

#include <string>

#include "env/tmap/test_rows.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace env {
namespace {

using test_rows::line;

// Expected headers carry the line feed open_section adds before and after them, and must match the
// texts in run_sections.cpp byte for byte.
const std::string kNextHeader =
    "\nWHAT WORKED NEXT IN YOUR EARLIER RUNS FOR THIS KIND OF GOAL (counted by the harness from the "
    "environment's own replies; build on it, and try something else where a count of failures is high):\n";
const std::string kWhyHeader =
    "\nCAUSAL WHY LESSONS FROM SURPRISES AND PRIOR RUNS (remember why things behaved this way):\n";
const std::string kSeekHeader = "\nGOAL SEEK (EXPLORE FREEDOM & MEASURED PAYOFFS):\n";
const std::string kStalledTail =
    " moves with no progress toward the goal: pivot to an untried command or a higher-payoff action instead of "
    "repeating.\n";

class RunSectionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp.path.empty()); }
  // Writes tmap.tsv for the next builder call; since every builder loads the file afresh, a test
  // can switch tables between calls.
  void table(const std::string& text) { ASSERT_TRUE(platform::write_file(temp.path + "/tmap.tsv", text)); }

  platform::TempDir temp{"tmap"};
};

TEST_F(RunSectionsTest, GoalKindsAreListedOnceUpToTwelve) {
  std::string out = "x";
  // With no tmap.tsv written yet, the count is 0 and out keeps its text.
  EXPECT_EQ(tmap_goal_rows(temp.path, out), 0);
  EXPECT_EQ(out, "x");

  std::string rows = line("goal", "earn coins", "earn", 1, 0) + line("next", "earn|a|ok", "fight", 2, 0);
  for (int k = 1; k <= 12; ++k) rows += line("goal", "goal " + std::to_string(k), "kind" + std::to_string(k), 1, 0);
  rows += line("goal", "again", "earn", 1, 0);
  table(rows);
  out.clear();
  EXPECT_EQ(tmap_goal_rows(temp.path, out), 12);
  // earn is listed once though it comes back last, the "next" row is ignored, and the cap of 12 is
  // reached at kind11, so kind12 is dropped.
  EXPECT_EQ(out, "earn; kind1; kind2; kind3; kind4; kind5; kind6; kind7; kind8; kind9; kind10; kind11");
}

TEST_F(RunSectionsTest, NextBlockShowsMovesThatWorkedWithTheirPayoffs) {
  table(line("next", "fight|attack|ok|ready", "heal", 5, 1) +         //
        line("next", "fight|look|", "attack", 5, 0) +                 // same count: file order
        line("next", "fight|look|ok", "block", 1, 0) +                // worked once: never shown
        line("next", "fight|heal|ok|ready", "(done)", 9, 0) +         // the done marker: never shown
        line("next", "other|attack|ok", "heal", 9, 0) +               // another goal kind
        line("next", "fight|run|ok|zero", "flee", 7, 0) +             //
        line("next", "fight|flee|ok", "rest", 2, 2) +                 //
        line("next", "fight|rest", "look", 2, 0) +                    // no second bar
        line("pay", "fight|attack|ok|ready", "heal", 3, 2, 12400) +   //
        line("pay", "fight|run|ok|zero", "flee", 1, 0, 0) +           // score 0: no avg
        line("pay", "fight|flee|ok", "rest", 0, 2, -2500) +           //
        line("pay", "fight|rest", "look", 1, 0, 999));
  std::string out = "x";
  // Five rows qualify: flee with 7, then the two rows with 5, then the two with 2, each tie in
  // file order; block, (done) and the other kind are left out, and pay scores of -2500 and 999
  // truncate to -2 and 0.
  EXPECT_EQ(tmap_next_block(temp.path, "fight", out), 5);
  EXPECT_EQ(out, "x" + kNextHeader +
                     "- after run (ok|zero): flee worked 7 times, failed 0, moved the progress number 1 times, did not 0\n"
                     "- after attack (ok|ready): heal worked 5 times, failed 1, moved the progress number 3 times, "
                     "did not 2, avg 12\n"
                     "- after look (nothing yet): attack worked 5 times, failed 0\n"
                     "- after flee (ok): rest worked 2 times, failed 2, moved the progress number 0 times, did not 2, "
                     "avg -2\n"
                     "- after  (nothing yet): look worked 2 times, failed 0, moved the progress number 1 times, did "
                     "not 0, avg 0\n");

  out.clear();
  // No next row has the goal kind "earn", so not even the header is appended.
  EXPECT_EQ(tmap_next_block(temp.path, "earn", out), 0);
  EXPECT_EQ(out, "");
}

TEST_F(RunSectionsTest, NextBlockKeepsTwelveLines) {
  std::string rows;
  for (int k = 1; k <= 13; ++k) rows += line("next", "fight|m" + std::to_string(k) + "|ok", "go", 2, 0);
  table(rows);
  std::string out;
  // All 13 rows tie at 2 worked, and the stable sort keeps file order, so m13 is the one cut.
  EXPECT_EQ(tmap_next_block(temp.path, "fight", out), 12);
  EXPECT_NE(out.find("- after m12 (ok): go"), std::string::npos);
  EXPECT_EQ(out.find("- after m13 "), std::string::npos);
}

TEST_F(RunSectionsTest, WhyBlockShowsTheFiveNewestConfirmedLessons) {
  std::string rows = line("why", "fight|attack|ok|full", "R", 1, 0, 0, 100) +  //
                     line("why", "fight|look|ok", "unconfirmed", 1, 1, 0, 900) +
                     line("why", "earn|work|ok", "other kind", 3, 0, 0, 900) +
                     line("why", "fight|solo", "one bar", 1, 0, 0, 50);
  for (int k = 1; k <= 5; ++k) {
    // Odd k gets last_seen 201 and even k 200, so the five lessons rank m1, m3, m5 ahead of m2, m4
    // and push out R at 100 and the one-bar row at 50.
    rows += line("why", "fight|m" + std::to_string(k) + "|need", "lesson " + std::to_string(k), 2, 0, 0, 200 + k % 2);
  }
  table(rows);
  std::string out = "x";
  tmap_why_block(temp.path, "fight", out);
  EXPECT_EQ(out, "x" + kWhyHeader +
                     "- m1 (need): lesson 1\n"
                     "- m3 (need): lesson 3\n"
                     "- m5 (need): lesson 5\n"
                     "- m2 (need): lesson 2\n"
                     "- m4 (need): lesson 4\n");

  table(line("why", "fight|attack|ok|full", "R", 1, 0) + line("why", "fight|solo", "one bar", 1, 0, 0, 50) +
        line("why", "fight|look|ok", "unconfirmed", 1, 1));
  out.clear();
  tmap_why_block(temp.path, "fight", out);
  // Without an explicit time R has the pinned time and ranks first, the one-bar cause leaves an
  // empty middle, and the row with 1 worked and 1 missed is dropped by its margin.
  EXPECT_EQ(out, kWhyHeader + "- attack|ok (full): R\n-  (solo): one bar\n");

  out.clear();
  tmap_why_block(temp.path, "earn", out);
  EXPECT_EQ(out, "");
}

TEST_F(RunSectionsTest, GoalSeekNamesUntriedCommandsAndBestPayoffs) {
  table(line("expect", "fight|look", "ok", 1, 0) + line("expect", "fight|!work", "ok", 0, 0) +
        line("expect", "fight|<shop>", "ok", 0, 1) + line("pay", "fight|look|ok", "heal", 1, 0, 1500) +
        line("pay", "fight|a|ok", "attack", 2, 0, 12400) + line("pay", "fight|a|ok", "zero", 2, 0, 0) +
        line("pay", "fight|a|ok", "loss", 0, 2, -100) + line("pay", "earn|a|ok", "work", 5, 0, 99000));
  struct Case {
    const char* label;
    std::string commands;
    int64_t stalled;
    std::string expected;
  };
  // In the first case look and LOOK were tried, <Shop> matches the tried "<shop>" row, and "!" is
  // too short. !work counts as untried since its row has 0 and 0. The zero and negative scores and
  // the "earn" payoff never show.
  const Case cases[] = {
      {"untried, payoffs and the stalled line",
       "look !work <Shop> <Buy Sword> ! LOOK x9",
       4,
       kSeekHeader + "- untried commands/controls you have not explored yet: !work, <Buy Sword>, x9\n" +
           "- highest measured progress per move so far: attack (avg +12), heal (avg +1)\n- 4" + kStalledTail},
      {"seven at most", "a1 a2 a3 a4 a5 a6 a7 a8", 0,
       kSeekHeader + "- untried commands/controls you have not explored yet: a1, a2, a3, a4, a5, a6, a7\n" +
           "- highest measured progress per move so far: attack (avg +12), heal (avg +1)\n"},
      {"an open control runs to the end", "look <Buy Sword", 3,
       kSeekHeader + "- untried commands/controls you have not explored yet: <Buy Sword\n" +
           "- highest measured progress per move so far: attack (avg +12), heal (avg +1)\n"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    goal_seek_block(temp.path, "fight", c.commands, c.stalled, out);
    EXPECT_EQ(out, "x" + c.expected) << c.label;
  }
}

TEST_F(RunSectionsTest, GoalSeekStaysOutUntilThereIsSomethingToSay) {
  table(line("expect", "fight|look", "ok", 1, 0) + line("pay", "fight|a|ok", "attack", 0, 2, -100));
  std::string out;
  // Every command is either tried or one byte long, no payoff is positive, and stalled is 3, so
  // nothing is appended; a stalled count of 4 brings only the header and the warning.
  goal_seek_block(temp.path, "fight", " look\t! ", 3, out);
  EXPECT_EQ(out, "");
  goal_seek_block(temp.path, "fight", "look", 4, out);
  EXPECT_EQ(out, kSeekHeader + "- 4" + kStalledTail);

  out.clear();
  // The test expects a missing directory to act as an empty table, so look counts as untried.
  goal_seek_block(temp.path + "/missing", "fight", "look", 9, out);
  EXPECT_EQ(out, kSeekHeader + "- untried commands/controls you have not explored yet: look\n- 9" + kStalledTail);
}

}  // namespace
}  // namespace env
