/*
 * Tests how tmap_expect_record and tmap_why_record write expect and why rows into a temporary
 * tmap.tsv, compared byte for byte with rows built by test_rows::line. Each test installs a
 * ConceptSphere and pins the clock seam to test_rows::kPinnedClock, and TearDown resets the seam.
 * The cases cover a missed expectation, how the evidence in a lesson is chosen and cut, moves that
 * bring no surprise, and inputs that must leave the table unwritten.
 */
#include "env/tmap/expect_record.h"

#include <gtest/gtest.h>

#include <string>

#include "env/tmap/test_rows.h"
#include "env/tmap/tmap_expect.h"
#include "orlem/sphere/concept_sphere.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace env {
namespace {

using test_rows::line;

class ExpectRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orlem::sphere_install(orlem::ConceptSphere{});
    platform::set_clock_seam(&test_rows::kPinnedClock);
    ASSERT_FALSE(temp.path.empty());
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }
  // "<missing>" marks a table file that was never written, so a test can tell "nothing recorded"
  // apart from an empty file.
  std::string content(const std::string& dir) const {
    return platform::read_file(dir + "/tmap.tsv").value_or("<missing>");
  }
  std::string content() const { return content(temp.path); }

  platform::TempDir temp{"tmap"};
};

TEST_F(ExpectRecordTest, AMissedExpectationCountsTheMissAndTellsWhy) {
  // The seeded row sits under the folded cause "earn|work". tmap_row_margin then finds it for the
  // command spelled "Work" and fills expected with its label, as the run loop does before a move.
  ASSERT_TRUE(platform::write_file(temp.path + "/tmap.tsv", line("expect", "earn|work", "ok|gain", 2, 0)));
  std::string expected;
  ASSERT_EQ(tmap_row_margin(temp.path, "earn", "Work", expected), 2);
  ASSERT_EQ(expected, "ok|gain");

  std::string surprise = "";
  EXPECT_TRUE(tmap_expect_record(temp.path, "earn", "Work", expected, "need",
                                 "You need a shovel first.\nDig where the ground is soft.", "work pays coins",
                                 surprise));
  const std::string note = "expected ok|gain, got need: You need a shovel first.";
  EXPECT_EQ(surprise, "Work -> " + note);
  // The expected row keeps its two worked moves and gains one miss. The label actually got starts
  // its own row with one worked move. The lesson becomes a why row under earn|work|need. Only the
  // reply's first line is kept as evidence, and the reason is not used because the reply is not
  // empty.
  EXPECT_EQ(content(), line("expect", "earn|work", "ok|gain", 2, 1) + line("expect", "earn|work", "need", 1, 0) +
                           line("why", "earn|work|need", note, 1, 0));
}

TEST_F(ExpectRecordTest, EvidenceIsTheReplysStartOrElseTheReason) {
  const std::string long_reason(300, 'r');
  struct Case {
    const char* label;
    std::string reply, reason, evidence;
  };
  // In the "only white space" case, the reply gives no evidence and the reason "short" has only 5
  // bytes. The note therefore ends after "got fail", with no ": " part.
  const Case cases[] = {
      {"a short first line runs into the next", "Short\nThis second line is long.\nThird", "",
       ": Short This second line is long."},
      {"white space runs become one blank", "  lots \t of\r\n\n space  ", "", ": lots of space"},
      {"120 bytes of evidence, 110 in the note", std::string(200, 'x'), "", ": " + std::string(110, 'x')},
      {"an empty reply takes the reason", "", "the model was sure", ": the model was sure"},
      {"only white space, a short reason", " \r\n\t", "short", ""},
      {"the reason is cut like evidence", "", long_reason, ": " + std::string(110, 'r')},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case writes into its own subdirectory, so one case's rows cannot add to the counts of
    // the next.
    const std::string dir = temp.path + "/" + std::to_string(n++);
    // surprise starts non-empty to show that it is appended to. The command keeps its blanks ("
    // Work ") in surprise, while the row key is trimmed and folded to "work".
    std::string surprise = "earlier; ";
    EXPECT_TRUE(tmap_expect_record(dir, "earn", " Work ", "ok", "fail", c.reply, c.reason, surprise)) << c.label;
    const std::string note = "expected ok, got fail" + c.evidence;
    EXPECT_EQ(surprise, "earlier;  Work  -> " + note) << c.label;
    EXPECT_EQ(content(dir), line("expect", "earn|work", "fail", 1, 0) + line("expect", "earn|work", "ok", 0, 1) +
                                line("why", "earn|work|fail", note, 1, 0))
        << c.label;
  }
}

TEST_F(ExpectRecordTest, AMoveWithoutExpectationOrWithTheExpectedLabelIsNoSurprise) {
  std::string surprise;
  // First time: the label is counted and the reason becomes the lesson; the run
  // loop records the same lesson for a worked move.
  EXPECT_FALSE(tmap_expect_record(temp.path, "earn", "Work", "", "ok|gain", "Got 5 coins", "work pays", surprise));
  // tmap_expect_record already made this why row from the reason, so this second call raises its
  // worked count to 2 rather than adding a row.
  tmap_why_record(temp.path, "earn", "Work", "ok|gain", "work pays");
  EXPECT_EQ(content(), line("expect", "earn|work", "ok|gain", 1, 0) + line("why", "earn|work|ok|gain", "work pays", 2, 0));

  // "WORK" folds to the same key as "Work". A label that matches the expectation only raises
  // worked to 2. It records no lesson, so the why row stays at 2, and it adds no surprise.
  EXPECT_FALSE(tmap_expect_record(temp.path, "earn", "WORK", "ok|gain", "ok|gain", "Got 5 coins", "work pays", surprise));
  EXPECT_EQ(content(), line("expect", "earn|work", "ok|gain", 2, 0) + line("why", "earn|work|ok|gain", "work pays", 2, 0));
  EXPECT_EQ(surprise, "");
}

TEST_F(ExpectRecordTest, EmptyPartsAndShortLessonsRecordNothing) {
  struct Case {
    std::string goal_kind, command, label;
  };
  // Each case blanks exactly one of goal kind, command and label.
  const Case cases[] = {{"", "Work", "need"}, {"earn", "", "need"}, {"earn", "Work", ""}};
  for (const Case& c : cases) {
    std::string surprise;
    EXPECT_FALSE(tmap_expect_record(temp.path, c.goal_kind, c.command, "ok", c.label, "reply", "a long reason", surprise));
    EXPECT_EQ(surprise, "");
  }
  // After trimming, " \tabcde\n " is "abcde", 5 bytes, which is below the 6-byte minimum for a
  // lesson.
  tmap_why_record(temp.path, "earn", "Work", "ok", " \tabcde\n ");
  tmap_why_record(temp.path, "", "Work", "ok", "a long lesson");
  tmap_why_record(temp.path, "earn", "", "ok", "a long lesson");
  // None of the calls above created the file at all.
  EXPECT_EQ(content(), "<missing>");

  // The 254-byte lesson trims to 250 'w' bytes and is then cut to 197.
  tmap_why_record(temp.path, "earn", "Work", "ok", "  " + std::string(250, 'w') + "  ");
  EXPECT_EQ(content(), line("why", "earn|work|ok", std::string(197, 'w'), 1, 0));
}

}  // namespace
}  // namespace env
