// The reply turn over a replayed scenario: the same phases as on a chat
// link, with the scenario's recorded game and history in place of the chat
// server, and none of what steers the live agent's later turns written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/critic/pending_turns.h"
#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/cube_open.h"
#include "platform/files.h"
#include "reply/llm_reply.h"
#include "reply/turn_test_support.h"
#include "skarvel/session/replay_adapter.h"

namespace reply {
namespace {

using vesk_testing::json_quoted;

// Fixture that runs one reply turn through a replay adapter in place of the chat link, against a
// scripted model.
class ReplayTurn : public turn_test::TurnFixture {
 protected:
  void SetUp() override {
    TurnFixture::SetUp();
    // The store directory is created up front with owner-only permissions, so tests can seed
    // pending rows and open the cube inside it.
    ASSERT_TRUE(platform::make_dirs(store_dir(), 0700));
  }
  std::string store_dir() const { return home.path + "/.local/share/nevo/orlem"; }
  // Builds the model script from three parts: one completion entry per string in contents (in
  // order), the chat rules array, and a default chat answer. The test stops if the model rejects
  // the script.
  void answers(const std::vector<std::string>& contents, const std::string& chat_rules = "[]",
               const std::string& chat_default = "ok") {
    std::string list;
    for (const std::string& content : contents) {
      if (!list.empty()) list += ",";
      list += R"({"content":)" + json_quoted(content) + "}";
    }
    ASSERT_TRUE(model.script(R"({"completions":[)" + list + R"(],"chat":)" + chat_rules +
                             R"(,"chat_default":{"content":)" + json_quoted(chat_default) + "}}"));
  }
  // Runs llm_reply with the replay adapter as the chat link and captures stdout into log, so
  // assertions can search the agent's printed status lines.
  bool replay_turn(skarvel::ReplayAdapter& replay, std::string_view message, bool game, std::string_view game_lines,
                   ReplyOutcome& outcome) {
    ::testing::internal::CaptureStdout();
    const bool ready = llm_reply(replay, chat_url, chat_url, base_url, "Nevo", "", "alice", message, {}, {},
                                 game_lines, false, game, texel.path, outcome);
    log += ::testing::internal::GetCapturedStdout();
    return ready;
  }
  // Concatenates all six cube face files, reading a missing face as empty, so one string
  // comparison detects any change to the cube.
  std::string faces() const {
    std::string all;
    for (int64_t face = 0; face < 6; ++face)
      all += platform::read_file(orlem::face_file_path(store_dir() + "/vorn3d", face)).value_or("");
    return all;
  }

  // A scratch games directory, exposed through NEVO_GAMES_DIR for the fixture's lifetime; the act
  // test expects a per-scenario folder inside it.
  platform::TempDir games{"replay-turn-games"};
  vesk_testing::ScopedEnv games_env{"NEVO_GAMES_DIR", games.path.c_str()};
};

// The same winning turn, replayed and then on the chat link: only the chat
// turn writes its pending row, the thought map and the cube's faces.
TEST_F(ReplayTurn, AReplayedWinLeavesThePendingRowsTheMapAndTheCubeAlone) {
  const std::string message = "what time is it where you are?";
  // Four answers because the turn runs twice, each time a tool call followed by the final reply.
  answers({"<function=get_time></function>", "It is noon.", "<function=get_time></function>", "It is noon."});
  orlem::texel_cube_open(store_dir() + "/vorn3d");
  // Snapshot of the freshly opened cube, compared after each turn.
  const std::string cube = faces();

  // A row written before the replay lets the test show that the replayed turn leaves existing rows
  // in place.
  env::critic_pending_write(store_dir(), "alice", "chat", "earlier question", "earlier reply", "");
  skarvel::ReplayAdapter replay = skarvel::make_replay_adapter("clock talk", "", "", "");
  ReplyOutcome replayed;
  ASSERT_TRUE(replay_turn(replay, message, false, "", replayed)) << log;
  EXPECT_EQ(replayed.reply_text, "It is noon.");
  EXPECT_NE(log.find("Nevo [critic verdict=win]\n"), std::string::npos) << log;
  EXPECT_NE(store_file("pending.tsv").find("earlier question"), std::string::npos) << "the earlier row stays";
  EXPECT_EQ(store_file("pending.tsv").find("It is noon."), std::string::npos);
  EXPECT_EQ(store_file("tmap/tmap.tsv"), "");
  EXPECT_EQ(faces(), cube);
  EXPECT_EQ(replay.send_count, 0);

  // The same message over the chat path must now write its pending row, fill the thought map and
  // change the cube faces.
  TurnState turn = turn_for(message);
  ReplyOutcome chatted;
  ASSERT_TRUE(run(turn, chatted)) << log;
  EXPECT_EQ(chatted.reply_text, "It is noon.");
  EXPECT_NE(store_file("pending.tsv").find("It is noon."), std::string::npos);
  EXPECT_NE(store_file("tmap/tmap.tsv"), "");
  EXPECT_NE(faces(), cube);
}

TEST_F(ReplayTurn, ChannelHistoryIsTheRecordedGameText) {
  answers({"<function=channel_history><parameter=query>bank</parameter></function>", "At noon."});
  skarvel::ReplayAdapter replay = skarvel::make_replay_adapter(
      "bank hours", "Gamebot", "Gamebot: the bank opens at noon\x1E" "Gamebot: fishing is closed", "");
  ReplyOutcome outcome;
  ASSERT_TRUE(replay_turn(replay, "when does the bank open?", false, "", outcome)) << log;
  EXPECT_EQ(outcome.reply_text, "At noon.");
  const std::vector<vesk_testing::ModelRequest> rounds = model.requests_to("/completion");
  ASSERT_GE(rounds.size(), 2u);
  // The expected tool response is JSON-quoted and then stripped of its surrounding quotes, so it
  // can be found inside the raw body of the last completion request.
  const std::string report = json_quoted(
      "<tool_response name=\"channel_history\">\nCHANNEL HISTORY (replay, window=last 720h, scanned=2 msgs, "
      "matched=1):\nGamebot: the bank opens at noon\n");
  EXPECT_NE(rounds.back().body.find(report.substr(1, report.size() - 2)), std::string::npos) << rounds.back().body;
}

TEST_F(ReplayTurn, AnActCallPlaysTheRecordedGameAndSendsItsCommandOnce) {
  const std::string work = R"({"state":"","why":"","done":false,"next":"!work","gives_away":false})";
  const std::string done = R"({"state":"","why":"","done":true,"next":"","gives_away":false,"plan":[]})";
  // The completion calls the act tool. The chat rules answer the player prompt with the final
  // reply and the step prompt with a step sending !work, and the default answer ends the plan.
  answers({"<function=act><parameter=goal>earn coins</parameter></function>"},
          R"([{"contains":"You are the player.","content":"I worked a shift and earned 50 coins."},)"
          R"({"contains":"STEPS 0/14","content":)" + json_quoted(work) + "}]",
          done);
  skarvel::ReplayAdapter replay = skarvel::make_replay_adapter(
      "coins", "Gamebot", "Commands: !work !fish\x1E", R"({"cmd":"!work","out":"You worked a shift: +50 coins"})");
  env::critic_pending_write(store_dir(), "alice", "game:Gamebot", "earlier question", "earlier reply", "");
  ReplyOutcome outcome;
  ASSERT_TRUE(replay_turn(replay, "earn coins", true, "Commands: !work !fish\x1E", outcome)) << log;
  // The game follow-up consumes the earlier pending row of the game channel and writes none of its
  // own.
  EXPECT_EQ(store_file("pending.tsv").find("earlier question"), std::string::npos) << "the follow-up took the row";
  EXPECT_EQ(store_file("pending.tsv").find("earn coins"), std::string::npos) << "and wrote none";
  EXPECT_EQ(outcome.reply_text, "I worked a shift and earned 50 coins.");
  // The act's single step sends !work exactly once through the adapter, which records it in
  // sent_log.
  EXPECT_EQ(replay.send_count, 1);
  EXPECT_EQ(replay.sent_log, "!work\n");
  EXPECT_EQ(replay.last_answer, "You worked a shift: +50 coins");
  EXPECT_NE(log.find("Nevo [act sent=1 end=done secs="), std::string::npos) << log;
  EXPECT_TRUE(platform::is_directory(games.path + "/coins")) << "the replay keeps its game knowledge apart";
}

}  // namespace
}  // namespace reply
