/*
 * Tests the chat-learning writers against a real thought-map file in a temporary folder, with a
 * clock pinned so each row's time column is known. The line helper spells out an expected row, so
 * most tests compare the whole file text. The tests cover the rows one turn writes and how their
 * counts and scores build up, routing a later message from those rows, the row cap, and agreement
 * between the one-save batch and separate records. They also cover surprise notes for tool
 * outcomes and the settling of a pending done.
 */
#include "env/tmap/chat_learning.h"

#include <gtest/gtest.h>

#include <string>

#include "env/tmap/chat_route.h"
#include "env/tmap/tmap_key.h"
#include "env/tmap/tmap_table.h"
#include "orlem/sphere/concept_sphere.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace env {
namespace {

// 1700000000 seconds in nanoseconds; it appears as the time column of every expected row.
int64_t pinned_nanos() { return int64_t{1700000000} * 1000000000; }
const platform::ClockSeam kPinnedClock{nullptr, pinned_nanos, nullptr};

// The columns are kind, cause, path, worked count, missed count, the pinned time, the domain
// "0.misc" and the score.
std::string line(const std::string& kind, const std::string& cause, const std::string& path, int worked, int missed,
                 int score) {
  return kind + "\t" + cause + "\t" + path + "\t" + std::to_string(worked) + "\t" + std::to_string(missed) +
         "\t1700000000\t0.misc\t" + std::to_string(score) + "\n";
}

class ChatLearningTest : public ::testing::Test {
 protected:
  // The concept sphere is replaced with an empty one and the static run state is reset, so tests
  // do not leak into each other; dir is not created here, which lets tests see who creates it.
  void SetUp() override {
    orlem::sphere_install(orlem::ConceptSphere{});
    platform::set_clock_seam(&kPinnedClock);
    ASSERT_FALSE(temp.path.empty());
    dir = temp.path + "/orlem/tmap";
    tmap_run_state() = TmapRunState{};
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }
  std::string content() const { return platform::read_file(dir + "/tmap.tsv").value_or("<missing>"); }

  platform::TempDir temp{"tmap"};
  std::string dir;
};

// The step text loses its trailing blank, and chat rows keep score 0 while the goal and next rows
// carry the reward.
TEST_F(ChatLearningTest, TurnRowsCarryCountsAndFoldedScores) {
  tmap_chat_lut_update(dir, "what's 2+2", "exact_calc", "eval_expression(2+2); ", "", true, 500);
  EXPECT_EQ(content(), line("chat_goal", "what's #+#", "exact_calc", 1, 0, 500) +
                           line("chat_next", "exact_calc|what's #+#", "eval_expression(2+2);", 1, 0, 500) +
                           line("chat", "what's #+#", "eval_expression(2+2);", 1, 0, 0));

  // "What's 7+1" folds to the same key as "what's 2+2", so the three turns give 2 worked and 1
  // missed on the same rows.
  tmap_chat_lut_update(dir, "What's 7+1", "exact_calc", "eval_expression(2+2);", "", false, -500);
  tmap_chat_lut_update(dir, "what's 2+2", "exact_calc", "eval_expression(2+2);", "", true, 500);
  EXPECT_EQ(content(), line("chat_goal", "what's #+#", "exact_calc", 2, 1, 312) +
                           line("chat_next", "exact_calc|what's #+#", "eval_expression(2+2);", 2, 1, 312) +
                           line("chat", "what's #+#", "eval_expression(2+2);", 2, 1, 0));
}

TEST_F(ChatLearningTest, ASecondSimilarMessageIsRoutedAndRecalledFromTheTurn) {
  tmap_chat_lut_update(dir, "what's 2+2", "exact_calc", "eval_expression(2+2);", "", true, 500);
  std::string route, tool, trace;
  // Without blanks around the operator the keywords say nothing; the table does.
  EXPECT_EQ(tmap_route_chat(dir, "Nevo", "what's 3+4", false, route, tool, trace), 1);
  EXPECT_EQ(route, "exact_calc");
  EXPECT_EQ(tool, "eval_expression");
  EXPECT_EQ(trace,
            "SPHERE 8-LAYER THINKING TRACE:\n"
            "  [L1 Cause] domain=0.misc s2_nodes=0 c32=-1\n"
            "  [L2 Generation] gf17_tangents=0 lut_recalls=1\n"
            "  [L3 Goal Seek] target=exact_calc (from LUT)\n"
            "  [L4 Identify Path] route=eval_expression\n"
            "THOUGHT-MAP LUT RECALL (verified cause -> path -> why from Sphere/VORN memory):\n"
            "- [0.misc] path: eval_expression(2+2); (worked 1, missed 0)\n");
}

// The folder is removed before each case, so each result is the rows of that one turn alone.
TEST_F(ChatLearningTest, WhatATurnRecordsDependsOnItsTexts) {
  struct Case {
    const char* label;
    std::string message, route, next, why;
    bool ok;
    std::string expected;
  };
  const std::string long_next(300, 'n');
  const Case cases[] = {
      {"a key under 4 bytes records nothing", "hi", "direct_reason", "direct_reply", "be exact always", true,
       "<missing>"},
      {"no route: only the chat row", "hello there", "", "direct_reply", "", true,
       line("chat", "hello there", "direct_reply", 1, 0, 0)},
      {"a reason of 3 bytes is no lesson", "hello there", "", "direct_reply", "  ok.  ", true,
       line("chat", "hello there", "direct_reply", 1, 0, 0)},
      {"a lesson counts as worked even for a failed turn", "hello there", "direct_reason", "", " be exact ", false,
       line("chat_goal", "hello there", "direct_reason", 0, 1, -500) +
           line("chat_why", "hello there", "be exact", 1, 0, 0)},
      {"long steps are cut to 180 and 220 bytes", "hello there", "direct_reason", long_next, "", true,
       line("chat_goal", "hello there", "direct_reason", 1, 0, 500) +
           line("chat_next", "direct_reason|hello there", long_next.substr(0, 180), 1, 0, 500) +
           line("chat", "hello there", long_next.substr(0, 220), 1, 0, 0)},
  };
  for (const Case& c : cases) {
    platform::remove_tree(dir);
    tmap_chat_lut_update(dir, c.message, c.route, c.next, c.why, c.ok, c.ok ? 500 : -500);
    EXPECT_EQ(content(), c.expected) << c.label;
  }
  tmap_chat_lut_update("", "hello there", "direct_reason", "x", "", true, 500);  // nowhere to write
}

// The table starts full, and the turn adds four rows (goal, next, chat, why), so the four oldest,
// "old 0" to "old 3", are dropped and the reason row ends the table.
TEST_F(ChatLearningTest, TheTableNeverPassesTheCap) {
  std::string full;
  for (std::size_t i = 0; i < kTmapMaxRows; ++i) full += line("chat", "old " + std::to_string(i), "p", 1, 0, 0);
  ASSERT_TRUE(platform::make_dirs(dir));
  ASSERT_TRUE(platform::write_file(dir + "/tmap.tsv", full));
  tmap_chat_lut_update(dir, "what's 2+2", "exact_calc", "eval_expression(2+2);", "be exact", true, 500);
  TmapTable table;
  tmap_load(dir, table);
  ASSERT_EQ(table.rows.size(), kTmapMaxRows);
  EXPECT_EQ(table.text(table.rows.front().cause), "old 4");
  EXPECT_EQ(table.text(table.rows.back().kind), "chat_why");
}

// The turn's records as they were made before they shared one load and one
// save: one tmap_record each, in the order the turn makes them.
void record_one_by_one(const std::string& dir, const std::string& message, const std::string& route,
                       const std::string& next, const std::string& why, bool ok, int64_t reward) {
  // The next text here is passed already trimmed, while the batch call below gets " direct_reply
  // "; the outputs can match only if the batch trims.
  std::string key;
  tmap_key(message, true, key);
  if (key.size() < 4) return;
  ASSERT_TRUE(platform::make_dirs(dir));
  if (!route.empty()) tmap_record(dir, "chat_goal", key, route, ok, reward);
  if (!next.empty() && !route.empty()) {
    tmap_record(dir, "chat_next", route + "|" + key, next.substr(0, 180), ok, reward);
  }
  if (!next.empty()) tmap_record(dir, "chat", key, next.substr(0, 220), ok, 0);
  if (why.size() >= 6) tmap_record(dir, "chat_why", key, why.substr(0, 220), true, 0);
}

// Each read of the wall clock is one second after the last, so a record that
// took the time of another would show.
int64_t ticking_seconds = 0;
// Starts from whatever ticking_seconds holds; each case resets it so both paths see the same
// sequence of times.
int64_t ticking_nanos() { return ++ticking_seconds * 1000000000; }
const platform::ClockSeam kTickingClock{nullptr, ticking_nanos, nullptr};

// A table at the row cap: strong rows of every chat kind, with weak rows where
// `weak_every` says (0: none), and the turn's own key in some of them.
std::string big_table(std::size_t rows, std::size_t weak_every) {
  std::string text;
  for (std::size_t i = 0; i < rows; ++i) {
    const bool weak = weak_every > 0 && i % weak_every == 0;
    const std::string topic = "topic " + std::to_string(i % 97) + " tab\\there";  // an escaped TAB
    static const char* const kKinds[] = {"chat_goal", "chat_next", "chat", "chat_why", "expect"};
    const std::string kind = kKinds[i % 5];
    text += line(kind, kind == "chat_next" ? "direct_reason|" + topic : topic, "path " + std::to_string(i),
                 weak ? 0 : 1 + static_cast<int>(i % 4), weak ? 1 : 0, static_cast<int>(i % 7) * 100 - 300);
  }
  return text;
}

TEST_F(ChatLearningTest, OneLoadAndOneSaveLeaveTheFileTheRecordsOneByOneLeave) {
  const std::string key = "how do i set up a node?";
  struct Case {
    const char* label;
    std::string table;
    bool ok;
    std::string why;
  };
  // The cases cover a table at the cap with and without weak rows, above the cap, already holding
  // the turn's rows, and holding lines with too few columns or a trailing carriage return.
  const Case cases[] = {
      {"at the cap with weak rows, a failed turn", big_table(kTmapMaxRows, 11), false, "check the docs first"},
      {"at the cap without weak rows, a failed turn drops its own rows", big_table(kTmapMaxRows, 0), false,
       "ask before guessing"},
      // The first record's save drops the weak chat row that the third record
      // would have counted, so the third appends it anew.
      {"the cap drops a row a later record would have found",
       line("chat", key, "direct_reply", 0, 1, 0) + big_table(kTmapMaxRows - 1, 0), true, ""},
      {"above the cap from an outside edit", big_table(kTmapMaxRows + 13, 5), true, "keep it short"},
      {"the turn's rows already there",
       line("chat_goal", key, "direct_reason", 2, 0, 500) +
           line("chat_next", "direct_reason|" + key, "direct_reply", 1, 1, 250) + line("chat", key, "direct_reply", 3, 0, 0) +
           line("chat_why", key, "keep it short", 1, 0, 0) + big_table(400, 3),
       true, "keep it short"},
      {"old rows, carriage returns and bad lines are rewritten",
       "chat\tsix\tp\t1\t0\t5\nchat\tseven\tp\t1\t0\t5\t0.misc\nchat\tcr\tp\t1\t0\t5\t0.misc\t9\r\n" +
           big_table(kTmapMaxRows - 1, 7),
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string one_by_one = temp.path + "/one_by_one";
    const std::string together = temp.path + "/together";
    for (const std::string& at : {one_by_one, together}) {
      platform::remove_tree(at);
      ASSERT_TRUE(platform::make_dirs(at));
      ASSERT_TRUE(platform::write_file(at + "/tmap.tsv", c.table));
    }
    platform::set_clock_seam(&kTickingClock);
    ticking_seconds = 1700000000;
    record_one_by_one(one_by_one, "How do I set up a node?", "direct_reason", "direct_reply", c.why, c.ok,
                      c.ok ? 500 : -500);
    ticking_seconds = 1700000000;
    tmap_chat_lut_update(together, "How do I set up a node?", "direct_reason", " direct_reply ", c.why, c.ok,
                         c.ok ? 500 : -500);
    platform::set_clock_seam(&kPinnedClock);
    const std::string expected = platform::read_file(one_by_one + "/tmap.tsv").value_or("<missing>");
    // Without this check, two untouched copies would trivially compare equal.
    ASSERT_NE(expected, c.table) << "the records changed the table";
    EXPECT_EQ(platform::read_file(together + "/tmap.tsv").value_or("<missing>"), expected);
  }
}

const std::string kAdvice =
    "Do NOT guess or invent details \xE2\x80\x94 pivot to another verified source or state only confirmed facts.";

TEST_F(ChatLearningTest, FailedToolIsASurpriseAndCounted) {
  std::string out = "result";
  // The trailing blank and capital show that the cause folds the tool name to "web_search" while
  // the note prints it as given; with no earlier row there is nothing expected.
  EXPECT_TRUE(surprise_note(dir, "live_lookup", "Web_Search ", false, out));
  EXPECT_EQ(out, "result\n\n[SPHERE L6 SURPRISE -> L8 LOOP]: Web_Search  returned fail. " + kAdvice);
  EXPECT_EQ(content(), line("expect", "live_lookup|web_search", "fail", 1, 0, 0));

  // The second failure reads the first one's expectation.
  out.clear();
  // The expectation is read before this call's record, so "expected fail" comes from the first
  // failure and the count then reaches 2.
  EXPECT_TRUE(surprise_note(dir, "live_lookup", "web_search", false, out));
  EXPECT_EQ(out, "\n\n[SPHERE L6 SURPRISE -> L8 LOOP]: web_search returned fail (expected fail). " + kAdvice);
  EXPECT_EQ(content(), line("expect", "live_lookup|web_search", "fail", 2, 0, 0));
}

// A successful call warns only in the first case, where "fail" leads with margin 2.
TEST_F(ChatLearningTest, SuccessIsASurpriseOnlyAgainstAProvenOtherExpectation) {
  struct Case {
    const char* label;
    std::string table;
    bool surprise;
  };
  const Case cases[] = {
      {"expected fail at margin 2", line("expect", "live_lookup|web_search", "fail", 2, 0, 0), true},
      {"expected fail at margin 0", line("expect", "live_lookup|web_search", "fail", 1, 1, 0), false},
      {"expected ok", line("expect", "live_lookup|web_search", "ok", 5, 0, 0), false},
      {"no expectation", "", false},
  };
  for (const Case& c : cases) {
    platform::remove_tree(dir);
    ASSERT_TRUE(platform::make_dirs(dir));
    ASSERT_TRUE(platform::write_file(dir + "/tmap.tsv", c.table));
    std::string out;
    EXPECT_EQ(surprise_note(dir, "live_lookup", "web_search", true, out), c.surprise) << c.label;
    EXPECT_EQ(out, c.surprise ? "\n\n[SPHERE L6 SURPRISE -> L8 LOOP]: web_search returned ok (expected fail). " + kAdvice
                              : "")
        << c.label;
  }
}

// With no tool nothing is recorded and the folder is never made, but the failure still gets its
// note, with an empty tool name.
TEST_F(ChatLearningTest, SurpriseWithoutToolStillAnswersButRecordsNothing) {
  std::string out;
  EXPECT_TRUE(surprise_note(dir, "live_lookup", "", false, out));
  EXPECT_EQ(out, "\n\n[SPHERE L6 SURPRISE -> L8 LOOP]:  returned fail. " + kAdvice);
  EXPECT_FALSE(platform::file_exists(dir));
}

TEST_F(ChatLearningTest, VerdictSettlesAPendingDoneOnce) {
  const std::string run_dir = temp.path + "/game";
  tmap_run_state() = TmapRunState{run_dir, "look|ready"};
  testing::internal::CaptureStdout();
  // The second call finds the cause already cleared, so only one row and one log line appear.
  tmap_verdict_update(true, true);
  tmap_verdict_update(true, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "env map: done after look|ready held\n");
  EXPECT_EQ(platform::read_file(run_dir + "/tmap.tsv").value_or(""), line("next", "look|ready", "(done)", 1, 0, 0));

  // The newline in the cause is logged as a blank.
  tmap_run_state().pending_done_cause = "fight\nback";
  testing::internal::CaptureStdout();
  tmap_verdict_update(false, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "env map: done after fight back was too early\n");

  tmap_run_state().pending_done_cause = "look|ready";
  testing::internal::CaptureStdout();
  // With record off the cause is cleared without a row or a log line, and the run directory is
  // kept.
  tmap_verdict_update(true, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(tmap_run_state().pending_done_cause, "");
  EXPECT_EQ(tmap_run_state().run_dir, run_dir);
}

}  // namespace
}  // namespace env
