/*
 * Runs env_run end to end against a scripted game and model, checking how each run ends, what it
 * sends, what it logs and what every model call's prompt holds. scripted_adapter builds an
 * EnvAdapter whose send and model_call lambdas read answers, replies and late texts from a
 * ScriptedGame and record each sent command and model call back into it. Each test sets
 * ScriptedGame fields, calls play, then inspects game.sent, game.calls and the captured stdout.
 * The fixture installs a clock that moves only by send_seconds on each send, and it resets the
 * global knowledge, numbers, progress and map state around every test.
 */
#include "env/core/env_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "env/core/env_model_turn.h"
#include "env/core/game_knowledge.h"
#include "env/tmap/chat_learning.h"
#include "env/tmap/run_progress.h"
#include "env/tmap/test_rows.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "skarvel/session/module_globals.h"
#include "testing/test_server.h"

namespace env {
namespace {

// The run's clock: it moves only when a test moves it.
double fake_mono = 1000;
// Monotonic reading of the seam; only the adapter's send moves it, so run.secs equals the number
// of sends times send_seconds.
double read_fake_mono() { return fake_mono; }
// Wall time stays at test_rows::kNow seconds, converted to nanoseconds, for the whole run.
int64_t pinned_nanos() { return test_rows::kNow * 1000000000; }
// Sleeps return at once and leave fake_mono alone, so a wait inside env_run costs neither real
// time nor run time.
void no_sleep(double) {}
// The seam's three members are the monotonic reader, the wall clock and the sleep, in that order.
const platform::ClockSeam kFakeClock{read_fake_mono, pinned_nanos, no_sleep};

// An answer of the model: next, and the members a test sets.
std::string next_is(const std::string& command, const std::string& more = "") {
  // more is spliced in raw before the closing brace, so it must begin with a comma, as in
  // next_is("!work", R"(,"plan":["!fish"])").
  return R"({"state":"","why":"","done":false,"next":")" + command + R"(","gives_away":false)" + more + "}";
}
// A finished answer with empty next and an empty plan; several tests use it as the last answer, so
// the final repeated answer ends the run.
const std::string kDone = R"({"state":"","why":"","done":true,"next":"","gives_away":false,"plan":[]})";

// One model call as the adapter saw it.
struct Call {
  // The user_text of the call, where the step counter and run entries appear.
  std::string user;
  // The context_text of the call, where the printed commands and the goal appear.
  std::string context;
};

// A game that answers from a table and a model that answers from a list; both
// record what reached them.
struct ScriptedGame {
  std::vector<std::string> answers;            // in call order; the last one repeats
  // Keys are zero-based positions in calls, so 1 means the text arrives with the second step call.
  std::map<size_t, std::string> late_texts;    // call index -> late text
  std::map<std::string, std::string> replies;  // command -> what came back (else "")
  // command -> what its sends get in turn (the last one repeats); over replies
  std::map<std::string, std::vector<std::string>> reply_series;
  // When set, each send returns false with failure_text as its reply and is not recorded in sent.
  bool send_fails = false;
  std::string failure_text;
  // Added to fake_mono on every send, failing ones included, before anything else happens.
  double send_seconds = 0;
  // The step call is still recorded in calls before it fails.
  bool model_fails = false;
  // Runs after the step call is recorded and before model_fails is checked.
  std::function<void()> during_model_call;
  // The player's numbers after each send, as the readers of game replies
  // would leave them.
  std::vector<std::string> numbers_after_send;

  // Only successful sends are recorded here.
  std::vector<std::string> sent;
  std::vector<Call> calls;    // the step calls
  std::vector<Call> reviews;  // the other calls: the review after the run
  std::vector<std::string> kept_printed;
};

// Used by send to learn how many times a command has been sent, this send included.
int64_t count_of(const std::vector<std::string>& list, const std::string& item) {
  return std::count(list.begin(), list.end(), item);
}

// Captures game by reference, so the ScriptedGame must outlive the adapter; games_root ignores its
// argument and always returns the same directory.
EnvAdapter scripted_adapter(ScriptedGame& game, const std::string& games_root) {
  EnvAdapter adapter;
  adapter.games_root = [games_root](std::string_view) { return games_root; };
  adapter.game_name = [] { return std::string("minebot"); };
  adapter.account_name = [] { return std::string("MineBot"); };
  adapter.send = [&game](std::string_view command, std::string& reply, std::string& authors) {
    // The clock moves before the failure check, so a failing send also counts its send_seconds.
    fake_mono += game.send_seconds;
    if (game.send_fails) {
      reply = game.failure_text;
      return false;
    }
    game.sent.emplace_back(command);
    // sent.size() - 1 is this send's position, so the first send installs numbers_after_send[0];
    // sends past the end of the list leave the numbers unchanged.
    if (game.sent.size() <= game.numbers_after_send.size())
      current_numbers() = game.numbers_after_send[game.sent.size() - 1];
    const auto found = game.replies.find(std::string(command));
    reply = found == game.replies.end() ? "" : found->second;
    // A series overrides replies: the third !work of a run gets series[2], and once the series
    // runs out its last entry repeats.
    const auto series = game.reply_series.find(std::string(command));
    if (series != game.reply_series.end() && !series->second.empty()) {
      const size_t index = static_cast<size_t>(count_of(game.sent, std::string(command))) - 1;
      reply = series->second[std::min(index, series->second.size() - 1)];
    }
    authors = "MineBot\n";
    return true;
  };
  adapter.model_call = [&game](const EnvModelCall& call, std::string& answer, std::string& late_text,
                               std::string& late_authors) {
    // Any call without the step system prompt is treated as a review: it always succeeds, is
    // answered "1 untested", and is kept out of calls, so it never shifts the answer index.
    if (call.system_text != env_system_prompt) {
      game.reviews.push_back({std::string(call.user_text), std::string(call.context_text)});
      answer = "1 untested";
      return true;
    }
    // Recording before the hook and the failure check means a failing or interrupted call still
    // counts as a step call.
    game.calls.push_back({std::string(call.user_text), std::string(call.context_text)});
    if (game.during_model_call) game.during_model_call();
    if (game.model_fails) return false;
    const size_t index = game.calls.size() - 1;
    // An empty answers list yields an empty answer; otherwise index is clamped to the last answer,
    // which then repeats.
    answer = game.answers.empty() ? "" : game.answers[std::min(index, game.answers.size() - 1)];
    const auto late = game.late_texts.find(index);
    if (late != game.late_texts.end()) {
      late_text = late->second;
      late_authors = "MineBot\n";
    }
    return true;
  };
  adapter.keep_printed = [&game](std::string_view record) { game.kept_printed.emplace_back(record); };
  return adapter;
}

// Each test gets a fresh temporary games directory and ScriptedGame; tests that need a clean game
// between rows reassign game themselves.
class EnvRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary games directory must exist, because the run reads and writes the game's files
    // under it.
    ASSERT_FALSE(games.path.empty());
    platform::set_clock_seam(&kFakeClock);
    fake_mono = 1000;
    game_knowledge() = GameKnowledge{};
    current_numbers().clear();
    // Every run starts with a stop request already pending from "earlier"; runs in these tests
    // still go on, so a request that was pending before the run began does not stop it.
    skarvel::stop_pending = true;
    skarvel::stop_requester = "earlier";
  }
  void TearDown() override {
    // Removes the fake seam and clears every global a run can leave behind, so no test sees
    // another test's map state or stop flag.
    platform::set_clock_seam(nullptr);
    game_knowledge() = GameKnowledge{};
    current_numbers().clear();
    run_progress() = RunProgress{};
    tmap_run_state() = TmapRunState{};
    skarvel::stop_pending = false;
    skarvel::stop_requester.clear();
  }

  // Builds a new adapter over the fixture's game on each call; owner false makes the asker "sam"
  // and marks the run as not asked for by the owner. Stdout is captured into output for said.
  EnvRun play(const std::string& goal = "earn coins", bool owner = true,
              const std::string& printed = "Commands: !work !fish !bal !give <name> <amount>") {
    EnvAdapter adapter = scripted_adapter(game, games.path);
    EnvRun run;
    testing::internal::CaptureStdout();
    env_run(adapter, goal, owner ? "owner" : "sam", {}, printed, bot_name, owner, "http://model.invalid", run);
    output = testing::internal::GetCapturedStdout();
    return run;
  }
  // The game's directory under the games root, named after the adapter's game_name.
  std::string game_dir() const { return games.path + "/minebot"; }
  // True when line appears with a newline right after it; the match may begin in the middle of a
  // printed line.
  bool said(const std::string& line) const { return output.find(line + "\n") != std::string::npos; }

  platform::TempDir games{"run-games"};
  ScriptedGame game;
  std::string bot_name = "Nevo";
  std::string output;
};

// Each row fixes the scripted answers and replies and checks the end reason, the sends, the count
// of step calls and the step counter of the last call, which is zero-based out of 14.
TEST_F(EnvRunTest, StopRules) {
  struct Row {
    const char* label;
    std::vector<std::string> answers;
    std::map<std::string, std::string> replies;
    const char* ended;
    int64_t sent;
    size_t calls;
    const char* last_steps;  // the step counter of the last model call
    const char* printed = "Commands: !work !fish !bal !give <name> <amount>";
  };
  // Fifteen answers holding ten commands and four "nope" refusals among the first fourteen; the
  // step cap of 14 is reached before the fifteenth answer is read.
  const std::vector<std::string> mixed = {next_is("!work"), next_is("nope"),  next_is("!work"), next_is("!fish"),
                                          next_is("nope"),  next_is("!work"), next_is("!fish"), next_is("nope"),
                                          next_is("!work"), next_is("!work"), next_is("nope"),  next_is("!fish"),
                                          next_is("!work"), next_is("!fish"), next_is("!work")};
  // Rows one and three show that five refusals, or three empty replies with refusals between them,
  // end as "dead end"; row four shows that a non-empty reply restarts the count of empty replies,
  // so six sends are needed.
  const Row rows[] = {
      {"every choice refused", {next_is("nope")}, {}, "dead end", 0, 5, "STEPS 4/14"},
      {"ten sends and four refusals",
       mixed,
       {{"!work", "You earned 5"}, {"!fish", "A trout"}},
       "step cap",
       10,
       14,
       "STEPS 13/14"},
      {"three empty replies with refusals between",
       {next_is("!work"), next_is("nope"), next_is("!fish"), next_is("nope"), next_is("!work")},
       {},
       "dead end",
       3,
       5,
       "STEPS 4/14"},
      {"a reply resets the empty count",
       {next_is("!work"), next_is("!bal"), next_is("!fish"), next_is("!work"), next_is("!bal"), next_is("!dig")},
       {{"!fish", "(not pressed: that button is not on a reply to you)"}},
       "dead end",
       6,
       6,
       "STEPS 5/14",
       "Commands: !work !fish !bal !dig"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The game is replaced for each row, because play builds its adapter over the fixture's game.
    game = ScriptedGame{};
    game.answers = row.answers;
    game.replies = row.replies;
    const EnvRun run = play("earn coins", true, row.printed);
    EXPECT_EQ(run.ended, row.ended);
    EXPECT_EQ(run.sent, row.sent);
    ASSERT_EQ(game.calls.size(), row.calls);
    // The counter appears at the very end of the user text, e.g. the fifth of five calls ends with
    // "STEPS 4/14".
    EXPECT_TRUE(game.calls.back().user.ends_with(row.last_steps)) << game.calls.back().user;
    // send_seconds is zero in every row, so the fake clock never moves.
    EXPECT_EQ(run.secs, 0.0);
  }
}

TEST_F(EnvRunTest, ModelAndAdapterFailuresEndTheRun) {
  game.model_fails = true;
  // The very first model call fails, so nothing reaches the game.
  EXPECT_EQ(play().ended, "model error");
  EXPECT_TRUE(game.sent.empty());

  game = ScriptedGame{};
  game.answers = {next_is("!work")};
  game.send_fails = true;
  // Forty-nine ASCII bytes, then a two-byte character, then more text; the expected end reason
  // keeps only the 49 bytes, so the cut does not split the character.
  game.failure_text = std::string(49, 'x') + "\xC3\xA9" + " (connection dropped)";
  const EnvRun run = play();
  EXPECT_EQ(run.ended, "adapter " + std::string(49, 'x'));
  EXPECT_EQ(run.sent, 0);
}

TEST_F(EnvRunTest, StopRequestDuringAStepEndsTheRunAtTheNextHead) {
  game.answers = {next_is("!work")};
  game.replies = {{"!work", "You earned 5"}};
  // The request lands in the middle of the first step's model call.
  game.during_model_call = [] {
    skarvel::stop_pending = true;
    skarvel::stop_requester = "sam";
  };
  // Thirty ASCII bytes, a two-byte character and more text; the expected run_bot_name keeps only
  // the 30 bytes.
  bot_name = std::string(30, 'n') + "\xC3\xA9" + "longer";
  const EnvRun run = play();
  EXPECT_EQ(run.ended, "stopped by user");
  // The step that saw the request still sends its !work, and the run ends at the head of the next
  // step.
  EXPECT_EQ(run.sent, 1) << "the step in progress went on";
  EXPECT_TRUE(said("env ! halted immediately by sam")) << output;
  EXPECT_EQ(skarvel::run_bot_name, std::string(30, 'n'));
}

TEST_F(EnvRunTest, TimeCapIsTestedAtTheHeadOfAStep) {
  game.answers = {next_is("!work")};
  game.replies = {{"!work", "You earned 5"}};
  // Each send moves the clock 84.5 s: the second step starts at 84.5 s, under the cap, and the
  // head after it sees 169 s.
  game.send_seconds = 84.5;
  EnvRun run = play();
  EXPECT_EQ(run.ended, "time cap");
  EXPECT_EQ(run.sent, 2) << "the step that started before the cap was logged in full";
  EXPECT_EQ(run.secs, 169.0);
  EXPECT_EQ(run.run_facts,
            "- you sent 2 commands so far (by command, with each change one of its sends made to your numbers): "
            "!work x2\n- none of your numbers has changed this run\n");
}

TEST_F(EnvRunTest, DoneIsRefusedBeforeActingOnceForUnmovedNumbersAndOnceForSilence) {
  // The wrapper below clears the reply to the third !work, and no numbers are ever set. Call 0's
  // done is refused because nothing has been sent yet; after three sends, call 4's done is refused
  // because no number moved and call 5's because the last !work got no reply; call 6's done is
  // accepted.
  game.answers = {kDone, next_is("!work"), next_is("!work"), next_is("!work"), kDone, kDone, kDone};
  int works = 0;
  game.replies = {{"!work", "You worked."}};
  EnvAdapter adapter = scripted_adapter(game, games.path);
  // The third !work gets no answer.
  auto send = adapter.send;
  // Counts every send made through this adapter and clears the reply only after the inner send has
  // recorded it.
  adapter.send = [&](std::string_view command, std::string& reply, std::string& authors) {
    const bool ok = send(command, reply, authors);
    if (++works == 3) reply.clear();
    return ok;
  };
  EnvRun run;
  testing::internal::CaptureStdout();
  // env_run is called directly because play would build its own adapter without the wrapper.
  env_run(adapter, "earn coins", "owner", {}, "Commands: !work", bot_name, true, "http://m", run);
  output = testing::internal::GetCapturedStdout();

  EXPECT_EQ(run.ended, "done");
  EXPECT_EQ(run.sent, 3);
  ASSERT_EQ(game.calls.size(), 7u);
  EXPECT_NE(game.calls[1].user.find("> (done)\n(not accepted: you have not acted yet, so your own state is unknown; "
                                    "nothing printed for other people is yours)\n"),
            std::string::npos);
  EXPECT_NE(game.calls[5].user.find("> (done)\n(not accepted yet: none of the numbers the game shows about you has "
                                    "changed in this run, so nothing you sent has had an effect yet."),
            std::string::npos);
  EXPECT_NE(game.calls[6].user.find("> (done)\n(not accepted yet: !work answered earlier in this run and its last "
                                    "send got no reply; silence is not a refusal, so send it once more before "
                                    "stopping)\n"),
            std::string::npos);
}

TEST_F(EnvRunTest, DoneAfterOneOrTwoSendsStandsAndEndsTheRun) {
  game.answers = {next_is("!work"),
                  R"({"done":true,"next":"!fish","plan":["!fish","!fish"],"state":"coins 5, energy 0"})"};
  game.replies = {{"!work", "You earned 5"}};
  const EnvRun run = play();
  EXPECT_EQ(run.ended, "done");
  // The finished answer's next and plan go unsent, while its state text becomes the run's
  // state_notes.
  EXPECT_EQ(game.sent, std::vector<std::string>{"!work"}) << "neither next nor plan of a done is used";
  EXPECT_EQ(run.state_notes, "coins 5, energy 0");
}

TEST_F(EnvRunTest, AnswersThatAreNotTheJsonAskedFor) {
  struct Row {
    const char* label;
    std::string answer;
    const char* entry;  // the entry the second call shows
  };
  // Rows show that text around a lone object is accepted, while a code fence, a surrounding array
  // or no object at all is unreadable. A repeated next keeps the first value. A string "true" is
  // not done. Runs of blanks inside next collapse to one space, and JSON in next is refused.
  const Row rows[] = {
      {"text around the object", "Sure thing: " + next_is("!work") + " \n", "> !work\nYou earned 5\n"},
      {"a code fence after it", "```json\n" + next_is("!work") + "\n```",
       "> (unreadable)\n(your reply was not the "
       "JSON asked for)\n"},
      {"an array around it", "[" + next_is("!work") + "]", "> (unreadable)\n(your reply was not the JSON asked for)\n"},
      {"no object at all", "I would send !work", "> (unreadable)\n(your reply was not the JSON asked for)\n"},
      {"next given twice", R"({"next":"!work","next":"!fish"})", "> !work\nYou earned 5\n"},
      {"done as a string", R"({"done":"true","next":""})",
       "> (nothing)\n(you chose no action but the goal is not "
       "done: send a command from the printed text, or set done "
       "if nothing useful is left)\n"},
      {"blanks in next", R"({"next":" \t!buy \n  sword\n"})", "> !buy sword\nsold\n"},
      {"JSON as next", R"({"next":" {\"cmd\":1}"})",
       "> {\"cmd\":1}\n(not sent: next must be the plain command "
       "text, not JSON)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    game = ScriptedGame{};
    // The second answer ends the run, so the second call's user text shows how the first answer
    // was taken.
    game.answers = {row.answer, kDone};
    game.replies = {{"!work", "You earned 5"}, {"!buy sword", "sold"}};
    play("earn", true, "Commands: !work !fish !buy <item>");
    ASSERT_GE(game.calls.size(), 2u);
    // The leading newline anchors the expected entry at the start of a line.
    EXPECT_NE(game.calls[1].user.find("\n" + std::string(row.entry)), std::string::npos) << game.calls[1].user;
  }
}

TEST_F(EnvRunTest, PlanQueuesAtMostEightCommandsSentWithoutTheModel) {
  // Twelve routine commands with blanks around them, a number and an item of
  // 120 bytes among them.
  const std::string plan = R"(,"plan":[" !work ",7," !work ",")" + std::string(120, 'x') + R"(",)" +
                           R"(" !work"," !work\n","!work","!work","!work","!work","!work","!work","!work","!work"])";
  // Of the plan's entries, exactly eight !work sends reach the game after !fish; the number and
  // the 120-byte item are among the entries that are not sent.
  game.answers = {next_is("!fish", plan), kDone};
  game.replies = {{"!fish", "A trout"}};
  // Each queued send gets its own reply, and every reply such as "You earned 1" is 12 bytes long,
  // so eight log lines share the same prefix.
  game.reply_series = {{"!work", {"You earned 1", "You earned 2", "You earned 3", "You earned 4", "You earned 5",
                                  "You earned 6", "You earned 7", "You earned 8"}}};
  play();
  EXPECT_TRUE(said("env plan: 8 queued after !fish")) << output;
  EXPECT_TRUE(said("env > !fish -> 7 bytes [ok|neutral]")) << output;
  EXPECT_EQ(game.sent, (std::vector<std::string>{"!fish", "!work", "!work", "!work", "!work", "!work", "!work", "!work",
                                                 "!work"}));
  size_t queued_lines = 0;
  for (size_t at = output.find("env >> !work -> 12 bytes"); at != std::string::npos;
       at = output.find("env >> !work -> 12 bytes", at + 1)) {
    ++queued_lines;
  }
  EXPECT_EQ(queued_lines, 8u);
  ASSERT_GE(game.calls.size(), 2u);
  // One model step plus eight queued sends makes nine steps, all used before the model is asked a
  // second time.
  EXPECT_TRUE(game.calls[1].user.ends_with("STEPS 9/14")) << "the queued commands asked no model";
}

TEST_F(EnvRunTest, LateTextRestartsAStepOncePerSend) {
  const std::string late(5000, 'L');
  game.answers = {next_is("!work"), next_is("!fish"), next_is("!fish"), kDone};
  // The text at call 0 comes before anything has been sent and is dropped. The text at call 1,
  // 4990 L's plus " !secret" (4998 bytes), restarts that step and discards its !fish. The 5-byte
  // text at call 2 is logged against !work again, but that step is not restarted and its !fish is
  // sent.
  game.late_texts = {{0, "before any send"}, {1, late.substr(0, 4990) + " !secret"}, {2, "again"}};
  game.replies = {{"!work", std::string(1000, 'w')}, {"!fish", "A trout"}};
  const EnvRun run = play();
  ASSERT_EQ(game.calls.size(), 4u);
  EXPECT_EQ(game.sent, (std::vector<std::string>{"!work", "!fish"})) << "the restarted step's answer was dropped";
  EXPECT_TRUE(said("env + late reply to !work -> 4998 bytes")) << output;
  EXPECT_TRUE(said("env + late reply to !work -> 5 bytes")) << output;
  EXPECT_EQ(game.calls[1].user.find("before any send"), std::string::npos) << "dropped before the first send";

  // The header is 27 bytes, so the entry holds the 1000-byte reply, the header and 1799 - 1000 -
  // 27 = 772 L's.
  const std::string header = "\n(arrived a moment later:)\n";
  const std::string& third = game.calls[2].user;
  const std::string entry =
      "> !work\n" + std::string(1000, 'w') + header + std::string(1799 - 1000 - header.size(), 'L') + "\n";
  EXPECT_NE(third.find(entry), std::string::npos) << "the entry holds its 1799 bytes";
  // The context holds the whole late text, including the tail that the entry cut off.
  EXPECT_NE(game.calls[2].context.find("!secret"), std::string::npos) << "the printed text took all of it";
  EXPECT_EQ(run.ended, "done");
}

// The bonus that comes while the model thinks is the game's word on the wallet:
// the restarted step sees it in RUN FACTS, and the next move counts from it.
TEST_F(EnvRunTest, LateTextMovesThePlayersNumbers) {
  game.answers = {next_is("!work"), next_is("!fish"), next_is("!buy"), kDone};
  game.late_texts = {{1, "Bonus +1 coin. Wallet: **c#22c55e11#c** coins"}};
  game.replies = {{"!work", "+5 coins. Wallet: 10 coins"}, {"!buy", "You bought a pick. Wallet: 1 coins"}};
  const EnvRun run = play("earn coins", true, "Commands: !work !buy");
  EXPECT_EQ(run.ended, "done") << output;
  EXPECT_EQ(game.sent, (std::vector<std::string>{"!work", "!buy"}));
  ASSERT_EQ(game.calls.size(), 4u);
  const std::string& restarted = game.calls[2].user;
  // The late text's wallet reading is credited to !work as +1, taking the wallet from 10 to 11.
  EXPECT_NE(restarted.find("with each change one of its sends made to your numbers): !work [wallet +1.0]\n"),
            std::string::npos)
      << restarted;
  EXPECT_NE(restarted.find("your numbers that changed this run (start -> now): wallet 10 -> 11\n"), std::string::npos)
      << restarted;
  const std::string& after_buy = game.calls[3].user;
  // !buy then takes the wallet from 11 to 1, which is logged as -10.0.
  EXPECT_NE(after_buy.find("!buy [wallet -10.0]"), std::string::npos) << after_buy;
  EXPECT_NE(after_buy.find("wallet 10 -> 1\n"), std::string::npos) << after_buy;
}

// Late text names its change only where the latest send has none of its own,
// and a progress number it moves pays the moves that waited for it.
TEST_F(EnvRunTest, LateTextNotesItsChangeOnceAndPaysTheWaitingMoves) {
  ASSERT_TRUE(platform::make_dirs(game_dir()));
  // A goal row maps the goal to the kind "earn money", and a gauge row makes +wallet that kind's
  // progress number.
  const std::string map = test_rows::line("goal", "earn coins", "earn money", 2, 0) +
                          test_rows::line("gauge", "earn money", "+wallet", 2, 0);
  ASSERT_TRUE(platform::write_file(game_dir() + "/tmap.tsv", map));
  game.answers = {next_is("!work"), next_is("!work"), next_is("!fish"), next_is("!fish"), next_is("!fish"), kDone};
  // Wallet 11 after !work credits !work with +1 and restarts call 1; !fish then reads 20 (+9), and
  // the later 25 restarts call 3 without changing !fish's +9 note.
  game.late_texts = {{1, "Wallet: 11"}, {3, "Wallet: 25"}};
  game.replies = {{"!work", "Wallet: 10"}, {"!fish", "A trout. Wallet: 20"}};
  play("earn coins", true, "Commands: !work !fish");
  EXPECT_EQ(game.sent, (std::vector<std::string>{"!work", "!fish", "!fish"}));
  EXPECT_TRUE(said("env map: 1 links moved wallet (+1.0) after 1 sends")) << output;
  ASSERT_EQ(game.calls.size(), 6u);
  // !fish moved the wallet itself, so the later 25 leaves its note as it was.
  const std::string& after_second_late = game.calls[4].user;
  // !fish shows +9.0, from 11 to 20, and not the +14 that the late 25 would have added.
  EXPECT_NE(after_second_late.find("your numbers): !work [wallet +1.0], !fish [wallet +9.0]\n"), std::string::npos)
      << after_second_late;
  EXPECT_NE(after_second_late.find("(start -> now): wallet 10 -> 25\n"), std::string::npos) << after_second_late;
}

TEST_F(EnvRunTest, ProbesOfUnprintedCommands) {
  // With only !work printed: !daily before any send is refused; !bonus, !extra and !more go out as
  // probes; the fourth guess !last is refused; !help is still probed; and "work" without a sigil
  // is refused.
  game.answers = {next_is("!daily"), next_is("!work"), next_is("!bonus"),
                  next_is("!extra"), next_is("!more"), next_is("!last"),
                  next_is("!help"),  next_is("work"),  kDone};
  game.replies = {{"!work", "You earned 5"}, {"!bonus", "b"}, {"!extra", "e"}, {"!more", "m"}, {"!help", "Commands"}};
  play("earn", true, "Commands: !work");
  EXPECT_EQ(game.sent, (std::vector<std::string>{"!work", "!bonus", "!extra", "!more", "!help"}));
  EXPECT_TRUE(said("env probe: !bonus")) << output;
  EXPECT_TRUE(said("env probe: !help"));
  EXPECT_FALSE(said("env probe: !last"));
  const std::string refused =
      "(not sent: it is not a command or control printed here; pick one from COMMANDS AND CONTROLS PRINTED SO FAR, or "
      "open a menu control you have not opened yet)";
  ASSERT_GE(game.calls.size(), 9u);
  EXPECT_NE(game.calls[1].user.find("> !daily\n" + refused), std::string::npos) << "no guess before the first send";
  EXPECT_NE(game.calls[6].user.find("> !last\n" + refused), std::string::npos) << "three guesses a run";
  EXPECT_NE(game.calls[8].user.find("> work\n" + refused), std::string::npos) << "a word without a sigil";
}

TEST_F(EnvRunTest, NoRunTheOwnerDidNotAskForGivesAnythingAway) {
  struct Row {
    const char* label;
    std::vector<std::string> answers;
    std::vector<std::string> owner_sends;
    std::vector<std::string> other_sends;
  };
  // For each row, the owner's run sends owner_sends and anyone else's run sends other_sends. A
  // plan item that gives away is dropped for a non-owner while the plain !work goes through, and a
  // true gives_away flag blocks both next and plan.
  const Row rows[] = {
      {"the model's command", {next_is("!give bob 50"), kDone}, {"!give bob 50"}, {}},
      {"a plan item", {next_is("!work", R"(,"plan":["!give bob 50"])"), kDone}, {"!work", "!give bob 50"}, {"!work"}},
      {"the model's own flag",
       {R"({"next":"!work","gives_away":true,"plan":["!fish"]})", kDone},
       {"!work", "!fish"},
       {}},
      {"a control that mentions someone", {next_is("<Give 50 to @bob>"), kDone}, {"<Give 50 to @bob>"}, {}},
  };
  const std::string printed = "Commands: !work !fish !give <name> <amount> <Give 50 to @bob>";
  for (const Row& row : rows) {
    for (bool owner : {true, false}) {
      SCOPED_TRACE(std::string(row.label) + (owner ? " (owner)" : " (someone else)"));
      game = ScriptedGame{};
      game.answers = row.answers;
      game.replies = {{"!work", "You earned 5"}, {"!fish", "A trout"}, {"!give bob 50", "Sent 50 to bob"}};
      play("earn coins", owner, printed);
      EXPECT_EQ(game.sent, owner ? row.owner_sends : row.other_sends);
      bool refused = false;
      // The refusal may appear in any step call's user text, so all of them are searched.
      for (const Call& call : game.calls) {
        refused = refused || call.user.find("\n(not sent: giving money or items away needs the owner to ask)\n") !=
                                 std::string::npos;
      }
      EXPECT_EQ(refused, !owner);
    }
  }

  // A move of the thought map's table is held to the same rule.
  ASSERT_TRUE(platform::make_dirs(game_dir()));
  ASSERT_TRUE(platform::write_file(game_dir() + "/tmap.tsv",
                                   test_rows::line("next", "check status|(start)|", "!give bob 50", 5, 0)));
  for (bool owner : {true, false}) {
    SCOPED_TRACE(owner ? "table move (owner)" : "table move (someone else)");
    game = ScriptedGame{};
    game.answers = {kDone};
    game.replies = {{"!give bob 50", "Sent 50 to bob"}};
    play("check my balance", owner, printed);
    // The table's move goes out only when the owner asked; the kDone answer then ends the run.
    EXPECT_EQ(game.sent, owner ? std::vector<std::string>{"!give bob 50"} : std::vector<std::string>{});
  }
}

TEST_F(EnvRunTest, ThoughtMapTableMovesAndItsDone) {
  ASSERT_TRUE(platform::make_dirs(game_dir()));
  // Rows for a done at the start and a done after !bal answering ok.
  ASSERT_TRUE(platform::write_file(game_dir() + "/tmap.tsv",
                                   test_rows::line("next", "check status|(start)|", "(done)", 5, 0) +
                                       test_rows::line("next", "check status|!bal|ok", "(done)", 5, 0)));
  game.answers = {next_is("!bal")};
  game.replies = {{"!bal", "Balance: 5 coins"}};
  const EnvRun run = play("check my balance");
  EXPECT_EQ(run.ended, "done");
  // The single model call chose !bal, and the table's done after its ok reply ended the run
  // without a second call.
  EXPECT_EQ(game.calls.size(), 1u) << "the table's done before a send was ignored; after it, it ended the run";
  EXPECT_TRUE(said("env map: done after !bal (ok|ready), from the table")) << output;
  // The cause records the goal kind, the last command, its outcome and the status.
  EXPECT_EQ(tmap_run_state().pending_done_cause, "check status|!bal|ok|ready");
  EXPECT_EQ(tmap_run_state().run_dir, game_dir());

  game = ScriptedGame{};
  // The table now moves !bal at the start and !work after !bal answers ok, so both sends happen
  // before the only model call.
  ASSERT_TRUE(platform::write_file(game_dir() + "/tmap.tsv",
                                   test_rows::line("next", "check status|(start)|", "!bal", 5, 0) +
                                       test_rows::line("next", "check status|!bal|ok", "!work", 5, 0)));
  game.answers = {kDone};
  game.replies = {{"!bal", "Balance: 5 coins"}, {"!work", "You earned 5"}};
  play("check my balance");
  EXPECT_TRUE(said("env map: 2 moves from the table after (start) (|ready)")) << output;
  EXPECT_EQ(game.sent, (std::vector<std::string>{"!bal", "!work"}));
  // "Balance: 5 coins" is 16 bytes.
  EXPECT_TRUE(said("env >> !bal -> 16 bytes [ok|neutral]"));
  EXPECT_EQ(game.calls.size(), 1u);
  EXPECT_NE(game.calls[0].user.find("status=ready, goal_kind=check status"), std::string::npos);
}

TEST_F(EnvRunTest, SetupPutsTheGameMemoryIntoThePrintedText) {
  ASSERT_TRUE(platform::make_dirs(game_dir()));
  // One catalog row is live and one is stale; only the live !mine appears among the sendable
  // commands.
  ASSERT_TRUE(platform::write_file(game_dir() + "/catalog.tsv", "!mine\tdig for ore\t\tlive\n!old\tgone\t\tstale\n"));
  // The lessons hold one ok row and one fail row with all eight fields, plus two three-field rows.
  ASSERT_TRUE(platform::write_file(game_dir() + "/lessons.tsv",
                                   "any\t!sell ore\tok\tsold\t2\t0\t1\t1\ngoal: x\t!skip\tok\n"
                                   "any\t!rob\tfail\tno\t1\t0\t1\t1\nany\tx\tok\n"));
  game.answers = {kDone};
  play("use !smelt and then (your plan: !ignored)");
  ASSERT_FALSE(game.calls.empty());
  EXPECT_NE(game.calls[0].context.find("(the only things you may send): !work !fish !bal !give <name> <amount> "
                                       "!mine !smelt !sell "),
            std::string::npos)
      << game.calls[0].context;
  // The kept record holds the goal's !smelt and the ok lesson's "!sell ore"; nothing from the
  // goal's "(your plan: ...)" part, the failed !rob, the short rows or the stale catalog entry is
  // kept.
  EXPECT_EQ(game.kept_printed, std::vector<std::string>{"!smelt !sell ore "});
  EXPECT_NE(game.calls[0].context.find("GOAL from owner: use !smelt and then (your plan: !ignored)\nENVIRONMENT: the "
                                       "account that answers your commands here is named MineBot."),
            std::string::npos);
  EXPECT_NE(game.calls[0].user.find("NAMED IN THE GOAL BY THE PERSON ASKING AND NOT SENT YET IN THIS RUN: !smelt "),
            std::string::npos);
}

TEST_F(EnvRunTest, DebugSwitchShowsEveryAnswerEvenWhenEmpty) {
  game.answers = {"Thinking...\n" + next_is("!work")};
  game.replies = {{"!work", "You earned 5"}};
  play();
  EXPECT_EQ(output.find("ENV STEP "), std::string::npos);
  // The variable counts as set even when its value is empty; the scoped object restores the
  // environment when the test ends.
  vesk_testing::ScopedEnv debug("NEVO_ENV_DEBUG", "");
  game = ScriptedGame{};
  game.answers = {"Thinking...\n" + next_is("!work")};
  game.replies = {{"!work", "You earned 5"}};
  play();
  // The newline inside the answer is shown as a single space on the logged line.
  EXPECT_TRUE(said("ENV STEP Thinking... " + next_is("!work"))) << output;
}

TEST_F(EnvRunTest, GoalKindAndProgressNumberAreLearnedFromTheModelOnce) {
  const auto with = [](const std::string& kind, const std::string& gauge) {
    return next_is("!work", R"(,"kind":")" + kind + R"(","gauge":")" + gauge + R"(","less":false)");
  };
  // Kinds "ab", then "Earn | Money 2", which becomes "earn money 2"; the later kinds are not
  // taken, because a kind is learned once per run. The gauge " Coins " is trimmed and lowercased
  // to coins, and gems never appears.
  game.answers = {with("ab", "coins"), with("Earn | Money 2", "coins"), with("other", " Coins "), with("x", "gems"),
                  kDone};
  game.replies = {{"!work", "You earned 4"}};
  // The third answer is the first that comes after coins moved.
  game.numbers_after_send = {"coins=5\n", "coins=9\ngems=1\n", "coins=13\ngems=2\n", "coins=17\ngems=3\n"};
  play("earn 50 coins");
  EXPECT_TRUE(said("env map: goal kind earn money 2")) << output;
  EXPECT_TRUE(said("env map: progress number +coins")) << output;
  EXPECT_EQ(output.find("env map: goal kind other"), std::string::npos);
  EXPECT_EQ(output.find("gems"), std::string::npos) << "one progress number a run";
  ASSERT_GE(game.calls.size(), 4u);
  EXPECT_NE(game.calls[2].user.find("status=ready, goal_kind=earn money 2"), std::string::npos);
  const std::string map = platform::read_file(game_dir() + "/tmap.tsv").value_or("");
  // The goal text "earn 50 coins" is stored with its number replaced by #, and each new row starts
  // at 1 and 0.
  EXPECT_NE(map.find("goal\tearn # coins\tearn money 2\t1\t0\t"), std::string::npos) << map;
  EXPECT_NE(map.find("gauge\tearn money 2\t+coins\t1\t0\t"), std::string::npos) << map;
}

TEST_F(EnvRunTest, AProgressNumberFoundAtTheStartIsKept) {
  ASSERT_TRUE(platform::make_dirs(game_dir()));
  // The stored gauge for this kind is -debt, meaning less is progress.
  ASSERT_TRUE(platform::write_file(game_dir() + "/tmap.tsv", test_rows::line("gauge", "check status", "-debt", 2, 0)));
  game.answers = {next_is("!bal"), next_is("!bal"), next_is("!bal", R"(,"gauge":"coins","less":true)"), kDone};
  game.replies = {{"!bal", "Balance: 5"}};
  game.numbers_after_send = {"coins=5\n", "coins=6\n"};
  play("check my balance");
  EXPECT_NE(game.calls[0].context.find("\nPROGRESS NUMBER FOR THIS KIND OF GOAL (learned in your earlier runs): debt, "
                                       "less is progress"),
            std::string::npos);
  EXPECT_EQ(output.find("env map: progress number"), std::string::npos) << output;
  // The model's later coins gauge does not replace the stored one for this run.
  EXPECT_EQ(run_progress().progress_key, "-debt");
  const std::string map = platform::read_file(game_dir() + "/tmap.tsv").value_or("");
  // The model's gauge is still written to the map, with "less": true giving the - sign.
  EXPECT_NE(map.find("gauge\tcheck status\t-coins\t1\t0\t"), std::string::npos) << map;
}

}  // namespace
}  // namespace env

namespace env {
namespace {

TEST_F(EnvRunTest, SentStepsWriteTheirLinesAndTheirThoughtMapRows) {
  // The why text is stored only for the model's own step; the plan's !work goes out as a queued
  // send.
  game.answers = {R"({"state":"","why":"read the balance first","done":false,"next":"!bal","plan":["!work"]})", kDone};
  game.replies = {{"!bal", "Balance: 5 coins"}, {"!work", "You earned 5"}};
  play("check my balance");
  EXPECT_EQ(game.sent, (std::vector<std::string>{"!bal", "!work"}));
  EXPECT_TRUE(said("env > !bal -> 16 bytes [ok|neutral]")) << output;
  EXPECT_TRUE(said("env >> !work -> 12 bytes [ok|gain]")) << output;

  const std::string map = "\n" + platform::read_file(game_dir() + "/tmap.tsv").value_or("");
  // Each map row begins with its tag and a state key of goal kind, last command and outcome; the
  // leading newline in map lets every row be matched from its start.
  for (const char* row : {"next\tcheck status|(start)||ready\t!bal\t1\t0\t",
                          "expect\tcheck status|!bal\tok|neutral\t1\t0\t", "expect\tcheck status|!work\tok|gain\t1\t0\t",
                          "why\tcheck status|!bal|ok|neutral\tread the balance first\t",
                          "next\tcheck status|!bal|ok|ready\t!work\t1\t0\t"}) {
    EXPECT_NE(map.find(std::string("\n") + row), std::string::npos) << row << "\n" << map;
  }
  EXPECT_EQ(map.find("why\tcheck status|!work"), std::string::npos) << "a queued command has no reason of its own";
}

TEST_F(EnvRunTest, ASurpriseClearsThePlanAndReachesTheNextPrompt) {
  ASSERT_TRUE(platform::make_dirs(game_dir()));
  // The table expects ok|gain after !bal, but the reply is classed ok|neutral.
  ASSERT_TRUE(
      platform::write_file(game_dir() + "/tmap.tsv", test_rows::line("expect", "check status|!bal", "ok|gain", 3, 0)));
  game.answers = {next_is("!bal", R"(,"plan":["!work"])"), kDone};
  game.replies = {{"!bal", "Balance: 5 coins"}, {"!work", "You earned 5"}};
  play("check my balance");
  EXPECT_TRUE(said("env map: surprise -> !bal -> expected ok|gain, got ok|neutral: Balance: 5 coins")) << output;
  // The surprise drops the queued !work, and the next model call is told what happened.
  EXPECT_EQ(game.sent, std::vector<std::string>{"!bal"});
  ASSERT_EQ(game.calls.size(), 2u);
  EXPECT_NE(game.calls[1].user.find("!bal -> expected ok|gain, got ok|neutral: Balance: 5 coins"), std::string::npos)
      << game.calls[1].user;
}

TEST_F(EnvRunTest, LoggedRepliesAndThePlanHandedBack) {
  const std::string page = "Stats:\nhp 10\nmp 4\nlevel 2\nxp 40\ngold 7";
  // The second !stats repeats the first reply. !fish gets an empty reply, so its two queued !work
  // sends are handed back unsent and the model is asked again.
  game.answers = {next_is("!stats"), next_is("!stats"), next_is("!fish", R"(,"plan":["!work","!work"])"), kDone};
  game.replies = {{"!stats", page}, {"!work", "You earned 5"}};
  play("earn coins", true, "Commands: !work !fish !stats");
  EXPECT_EQ(game.sent, (std::vector<std::string>{"!stats", "!stats", "!fish"}));
  EXPECT_TRUE(said("env plan: handed back after !fish (none, 1 lines)")) << output;
  ASSERT_GE(game.calls.size(), 4u) << "the model is asked right after the hand-back";
  const std::string& last = game.calls[3].user;
  EXPECT_NE(last.find("> !stats\n" + page + "\n"), std::string::npos) << "the first opening as it came\n" << last;
  // The repeated page is still shown, but after a nothing-new mark, and the empty reply is entered
  // as nothing coming back.
  EXPECT_NE(last.find("> !stats\n(nothing new: you saw all of this already) " + page +
                      "\n> !fish\n(nothing came back within 10 s)\n"),
            std::string::npos)
      << last;
}

}  // namespace
}  // namespace env
