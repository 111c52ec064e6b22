/*
 * Tests learn_from_turn on turns that first went through open_turn. A scripted model answers the
 * judges by matching substrings of their prompts. Each test sets the turn's grade and tool fields
 * by hand and runs learning with stdout captured into log. It then checks the log lines and the
 * store files: skills, the thought map's tsv, a cube face file and the pending row. The opening
 * has to run first, because it fills the store directory and the spine that these checks read.
 */
#include "reply/turn_learning.h"

#include <gtest/gtest.h>

#include <string>

#include "model/prefix_slot.h"
#include "orlem/store/memory_dir.h"
#include "orlem/vorn3d/cube_face_file.h"
#include "platform/files.h"
#include "orlem/store/pending_learn.h"
#include "reply/turn_opening.h"
#include "reply/turn_test_support.h"

namespace reply {
namespace {

using vesk_testing::json_quoted;

// Each constant is a substring of one judge's prompt: the review that writes advice, an advice
// check, the memory-integrity judge and the reply grader. A scripted chat rule keys on it to pick
// that judge's answer.
constexpr const char* kReview = "short imperative sentence of advice";
constexpr const char* kAdviceCheck = "yes or no. yes = the advice";
constexpr const char* kMemoryJudge = "memory-integrity classifier";
constexpr const char* kGrader = "You grade one group-chat reply.";

// A turn whose opening ran, standing where the final checks leave it.
class TurnLearning : public turn_test::TurnFixture {
 protected:
  void SetUp() override {
    TurnFixture::SetUp();
    // One game account is listed, so game turns have an account to build their skill domain from
    // ("game:minebot").
    adapter.users_text = "minebot\n";
  }
  TurnState opened(std::string_view message, bool game) {
    TurnState turn = turn_for(message);
    turn.in_game_session = game;
    // The opening's outcome is thrown away; only reaching go_on matters here.
    ReplyOutcome unused;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(open_turn(turn, unused), OpeningEnd::go_on);
    ::testing::internal::GetCapturedStdout();
    return turn;
  }
  void learn(TurnState& turn, std::string reply) {
    ReplyOutcome outcome;
    outcome.reply_text = std::move(reply);
    ::testing::internal::CaptureStdout();
    learn_from_turn(turn, outcome);
    // log grows over every call, so a table-driven test clears it before each row.
    log += ::testing::internal::GetCapturedStdout();
  }
  // The judges: chat rules, first match wins.
  void judges(const std::string& advice, const std::string& allow, const std::string& retry_grade = "none") {
    // The grader answers retry_grade, which defaults to "none", so the lesson test's rewrite
    // grades no better unless a row asks otherwise.
    ASSERT_TRUE(model.script(std::string(R"({"chat":[)") +                                     //
                             R"({"contains":")" + kReview + R"(","content":)" + json_quoted(advice) + "}," +
                             R"({"contains":")" + kAdviceCheck + R"(","content":"no"},)" +  //
                             R"({"contains":")" + kMemoryJudge + R"(","content":)" + json_quoted(allow) + "}," +
                             R"({"contains":")" + kGrader + R"(","content":)" + json_quoted(retry_grade) + "}]}"));
  }
  // This matches the opening's cube_dir: store_dir is home/.local/share/nevo/orlem, and the cube
  // sits in its "vorn3d" folder.
  std::string faces_dir() const { return home.path + "/.local/share/nevo/orlem/vorn3d"; }
};

TEST_F(TurnLearning, AGameLossWithAllowedAdviceLearnsThePitfallButNoRoute) {
  judges("Check the game's own reply before you answer.", R"({"allow":true})");
  TurnState turn = opened("how much gold do I have right now?", true);
  turn.grade = "none";
  turn.grade_why = "it never said the amount";
  // value_or("") lets a missing face file compare equal to one that is still missing afterwards.
  const std::string faces_before = platform::read_file(faces_dir() + "/face_0.dwel3d").value_or("");
  learn(turn, "You are doing great!");
  EXPECT_NE(log.find("Nevo [critic verdict=loss: did not give what was asked (it never said the amount)]\n"),
            std::string::npos)
      << log;
  // No prefix slot was prepared for this turn, so there is no prompt to rerun the advice against,
  // and the pitfall is learned untested.
  EXPECT_EQ(log.find("[lesson test"), std::string::npos) << "no prepared slot: no rewrite to test with" << log;
  EXPECT_NE(log.find("skills: learned pitfall"), std::string::npos) << log;
  EXPECT_EQ(store_file("tmap/tmap.tsv"), "") << "a game loss teaches the map nothing";
  EXPECT_EQ(platform::read_file(faces_dir() + "/face_0.dwel3d").value_or(""), faces_before);
  // The reply still goes into the pending row of the person answered, even though the turn was a
  // loss.
  EXPECT_NE(store_file("pending.tsv").find("You are doing great!"), std::string::npos);
  // Nothing is left queued for fact extraction after a loss.
  EXPECT_FALSE(orlem::take_pending_learn());
}

TEST_F(TurnLearning, AdviceTheMemoryJudgeDoesNotAllowIsNotLearned) {
  const struct {
    const char* label;
    std::string allow;
  } rows[] = {{"denied", R"({"allow":false})"}, {"no usable answer", "maybe"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Without this, the second row would find the first row's "skills: learned" line.
    log.clear();
    judges("Check the game's own reply before you answer.", row.allow);
    TurnState turn = opened("how much gold do I have right now?", true);
    turn.grade = "none";
    learn(turn, "You are doing great!");
    EXPECT_NE(log.find("[critic verdict=loss: "), std::string::npos) << log;
    EXPECT_EQ(log.find("skills: learned"), std::string::npos) << log;
  }
}

TEST_F(TurnLearning, AGameLossWithoutAdviceIsExcused) {
  // The review answering NONE gives no advice, so the partial grade is excused instead of counted
  // as a loss.
  judges("NONE", R"({"allow":true})");
  TurnState turn = opened("how much gold do I have right now?", true);
  turn.grade = "partial";
  learn(turn, "Some gold.");
  EXPECT_NE(log.find("Nevo [critic verdict=excused by review: gave only part of what was asked]\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("skills: learned"), std::string::npos) << log;
}

TEST_F(TurnLearning, TheLessonTestKeepsOnlyAdviceWhoseRewriteGradesBetter) {
  const struct {
    const char* label;
    std::string retry_grade;
    bool live_link;
    bool kept;
  } rows[] = {{"partial after none", "partial - say the number", true, true},
              {"none again", "none - still no number", true, false},
              {"a turn replayed without a link is not tested", "none - still no number", false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    log.clear();
    judges("Check the game's own reply before you answer.", R"({"allow":true})", row.retry_grade);
    // This completion is the rewrite draft that the lesson test grades, and the log quotes it.
    ASSERT_TRUE(model.script(R"({"completions":[{"content":"You have some gold, let me look."}]})"));
    TurnState turn = opened("how much gold do I have right now?", true);
    turn.grade = "none";
    turn.live_link = row.live_link;
    ::testing::internal::CaptureStdout();
    // The slot is prepared against the scripted server, and its output is dropped.
    ASSERT_TRUE(model::prepare_prefix_slot(turn.prefix_slot, base_url, 0, "Nevo", "game", "You are Nevo.", ""));
    ::testing::internal::GetCapturedStdout();
    // The prompt now ends with a question and this turn's reply after the slot's generation tail.
    turn.prefix_slot.prompt += "question" + turn.prefix_slot.generation_tail + "You are doing great!";
    learn(turn, "You are doing great!");
    // The logged grade is the grader's first word, e.g. "partial - say the number" gives
    // "partial".
    const std::string word = row.retry_grade.substr(0, row.retry_grade.find(' '));
    if (row.live_link) {
      EXPECT_NE(log.find("Nevo [lesson test: retry graded " + word + (row.kept ? ", kept" : ", dropped") +
                         " draft=You have some gold, let me look.]\n"),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log.find("[lesson test"), std::string::npos) << log;
    }
    // A pitfall is learned exactly when the row expects the advice to be kept.
    EXPECT_EQ(log.find("skills: learned pitfall") != std::string::npos, row.kept) << log;
  }
}

TEST_F(TurnLearning, ACalculationWinTeachesNoHowSkillButStillTheMapAndThePendingRow) {
  TurnState turn = opened("what is seventeen times three, please?", false);
  turn.grade = "done";
  // These fields stand in for what tool routing would leave after one eval_expression call.
  turn.tool_log = "- eval_expression(17*3) -> 51\n";
  turn.call_summary = "eval_expression(17*3); ";
  turn.first_tool_tag = "tool:eval_expression";
  learn(turn, "Seventeen times three is 51.");
  EXPECT_NE(log.find("Nevo [critic verdict=win]\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("skills: learned"), std::string::npos) << log;
  // The thought map records the call summary of a turn that worked.
  EXPECT_NE(store_file("tmap/tmap.tsv").find("eval_expression(17*3);"), std::string::npos);
  EXPECT_NE(store_file("pending.tsv"), "");
  const std::optional<orlem::PendingLearn> won = orlem::take_pending_learn();
  ASSERT_TRUE(won);
  EXPECT_FALSE(won->learn_fact) << "a calculation proves no fact";
}

// The second turn sets no tool fields, so the map files it under direct_reply.
TEST_F(TurnLearning, AChatWinWithAToolLearnsHowAndATurnWithoutToolsIsADirectReply) {
  TurnState tool_turn = opened("what time is it in your timezone?", false);
  tool_turn.grade = "done";
  tool_turn.tool_log = "- get_time() -> UTC: noon\n";
  tool_turn.call_summary = "get_time(); ";
  tool_turn.first_tool_tag = "tool:get_time";
  // The face file to watch is the one the opening's spine picked (p0_face).
  const std::string face = orlem::face_file_path(faces_dir(), tool_turn.spine.p0_face);
  const std::string face_before = platform::read_file(face).value_or("");
  ASSERT_EQ(face_before.size(), orlem::kFaceFileBytes) << "the opening seeded the cube";
  learn(tool_turn, "It is noon.");
  EXPECT_NE(log.find("skills: learned how"), std::string::npos) << log;
  const std::string face_after = platform::read_file(face).value_or("");
  EXPECT_EQ(face_after.size(), orlem::kFaceFileBytes);
  EXPECT_NE(face_after, face_before) << "the texel the spine chose is written back";

  TurnState plain = opened("tell me a short joke about cats", false);
  plain.grade = "done";
  learn(plain, "Cats never pay for dinner.");
  EXPECT_NE(store_file("tmap/tmap.tsv").find("\tdirect_reply\t"), std::string::npos) << store_file("tmap/tmap.tsv");
}

}  // namespace
}  // namespace reply
