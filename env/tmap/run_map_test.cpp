// The run map as the environment run loop drives it, step by step in its
// calling order: what one run records, the next run's prompt sections and
// learned route read back byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "env/base/ascii.h"
#include "env/tmap/expect_record.h"
#include "env/tmap/learned_route.h"
#include "env/tmap/move_outcome.h"
#include "env/tmap/run_progress.h"
#include "env/tmap/run_sections.h"
#include "env/tmap/test_rows.h"
#include "env/tmap/tmap_expect.h"
#include "orlem/sphere/concept_sphere.h"
#include "platform/temp.h"

namespace env {
namespace {

constexpr const char* kKind = "earn";

// One reply as the run loop sees it: text, status, a changes line such as "coins +5.0", and
// numbers lines.
struct Reply {
  std::string text, status, changes, numbers;
};

class RunMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orlem::sphere_install(orlem::ConceptSphere{});
    platform::set_clock_seam(&test_rows::kPinnedClock);
    ASSERT_FALSE(temp.path.empty());
  }
  // run_progress and current_numbers are process-wide, so they are reset for any test that
  // follows.
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    run_progress() = RunProgress{};
    current_numbers().clear();
  }

  void start_run() {
    // Key "+coins": a larger coin count is progress. Every pay or charge is written under
    // temp.path.
    run_progress() = RunProgress{temp.path, "+coins", "", 0, 0};
    current_numbers().clear();
    first_numbers.clear();
    last_command = "(start)";
    last_status.clear();
    last_reply.clear();
  }

  // One step of the run loop: the expectation before sending, then the
  // numbers, the label, the expectation check and lesson, the "next" row and
  // the progress note.
  void step(const std::string& command, const std::string& reason, const Reply& r) {
    std::string situation;
    // The situation comes from the previous reply, before sending. On the first step the status
    // and reply are empty, which gives "ready" and shows as "(|ready)" in the next block.
    outcome_class(last_status, current_numbers(), last_reply, situation);
    std::string expected;
    tmap_row_margin(temp.path, kKind, command, expected);

    current_numbers() = r.numbers;
    tmap_link_progress(first_numbers);
    const bool worked = r.status == "ok";
    // Gain needs both an ok status and a positive coins amount, so look is neutral and Work is a
    // gain.
    const bool gain = worked && tmap_link_lookup(r.changes, "coins") > 0;
    std::string label;
    outcome_label(r.status, r.text, gain, false, label);
    // A why lesson is written only when tmap_expect_record gives false, the move worked and the
    // reason has at least 6 bytes. The failed Work of the third run gets its why line from
    // tmap_expect_record instead.
    if (!tmap_expect_record(temp.path, kKind, command, expected, label, r.text, reason, surprises) && worked &&
        reason.size() >= 6) {
      tmap_why_record(temp.path, kKind, command, label, reason);
    }
    std::string cause;
    tmap_step_cause(kKind, last_command, last_status, cause);
    // Example: Work after look is filed under "earn|look|ok|ready", since coins=10 and the wallet
    // reply classify as "ready".
    cause += "|" + situation;
    // Trimming makes " Work" and "Work" one command, so both runs add to the same row.
    const std::string sent(base::trim_blanks(command));
    tmap_record(temp.path, "next", cause, sent, worked, 0);
    tmap_progress_note(cause, sent, r.changes, r.text, worked, gain, false);

    last_command = sent;
    last_status = r.status;
    last_reply = r.text;
  }

  std::string route() {
    std::string out;
    tmap_done_rows(temp.path, kKind, "(start)", "", "ready", 2, 8, out);
    return out;
  }

  platform::TempDir temp{"tmap"};
  std::string first_numbers, last_command, last_status, last_reply, surprises;
};

TEST_F(RunMapTest, TwoRunsTeachARouteAndASurpriseBreaksIt) {
  const Reply wallet{"Your wallet.\nCoins: 10", "ok", "", "coins=10\n"};
  const Reply paid{"You worked and earned 5 coins.\nCoins: 15", "ok", "coins +5.0", "coins=15\n"};
  testing::internal::CaptureStdout();
  // In each run Work adds 5 coins, which pays both pending links, so each log line reports 2
  // links.
  for (int run = 0; run < 2; ++run) {
    start_run();
    step("look", "see the wallet", wallet);
    step(" Work", "work pays coins", paid);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "env map: 2 links moved coins (+5.0) after 2 sends\nenv map: 2 links moved coins (+5.0) after 2 sends\n");
  // coins=10 is kept as first seen; the later coins=15 never replaces it.
  EXPECT_EQ(first_numbers, "coins=10\n");
  EXPECT_EQ(surprises, "");
  EXPECT_EQ(route(), "look\nWork\n");

  std::string next;
  EXPECT_EQ(tmap_next_block(temp.path, kKind, next), 2);
  EXPECT_EQ(next.substr(next.find("\n- ") + 1),
            "- after (start) (|ready): look worked 2 times, failed 0, moved the progress number 2 times, did not 0, "
            "avg 5\n"
            "- after look (ok|ready): Work worked 2 times, failed 0, moved the progress number 2 times, did not 0, "
            "avg 5\n");

  start_run();
  step("look", "see the wallet", wallet);
  step("Work", "", {"You need a shovel first.", "need", "", "coins=10\n"});
  // The map expects ok|gain for Work, gets need, and appends that with the reply text to
  // surprises.
  EXPECT_EQ(surprises, "Work -> expected ok|gain, got need: You need a shovel first.");
  // The failed Work leaves its "next" row at margin 1, below the route's 2.
  EXPECT_EQ(route(), "look\n");

  std::string why;
  tmap_why_block(temp.path, kKind, why);
  EXPECT_EQ(why.substr(why.find("\n- ") + 1),
            "- look|ok (neutral): see the wallet\n"
            "- work|ok (gain): work pays coins\n"
            "- work (need): expected ok|gain, got need: You need a shovel first.\n");
  std::string seek;
  // Of the candidates only !shop was never sent, so it alone is named as untried.
  goal_seek_block(temp.path, kKind, "look Work !shop", run_progress().stalled, seek);
  EXPECT_EQ(seek.substr(seek.find("\n- ") + 1),
            "- untried commands/controls you have not explored yet: !shop\n"
            "- highest measured progress per move so far: look (avg +5), Work (avg +5)\n");
}

}  // namespace
}  // namespace env
