/*
 * Drives the channel adapter against the fake chat server, whose game bot runs on the test's
 * virtual clock, and checks both the frames that went over the link and what the run made of them.
 * Single commands go through step(), which wraps the adapter's send and times it on virtual_now.
 * Whole runs go through run_game(), which plays env_run against a FakeModel and captures stdout so
 * the log lines can be searched. Each test scripts the game, and sometimes people in the channel,
 * with game() before it makes a fresh adapter.
 */
#include "env/core/channel_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "env/core/channel_testing.h"
#include "env/core/env_adapter.h"
#include "env/core/env_model_turn.h"
#include "env/core/game_knowledge.h"
#include "env/tmap/chat_learning.h"
#include "env/tmap/run_progress.h"
#include "model/chat_client.h"
#include "platform/files.h"
#include "platform/idle.h"
#include "platform/json.h"
#include "skarvel/session/module_globals.h"
#include "testing/fake_model.h"
#include "testing/test_server.h"

namespace env {
namespace {

using platform::JsonValue;
using namespace channel_testing;

// The model's step answer asking for one command next, not done; the command is spliced in
// unescaped, so it must hold no quote or backslash.
std::string next_is(const std::string& command) {
  return R"({"state":"","why":"","done":false,"next":")" + command + R"(","gives_away":false})";
}
// The step answer that ends a run as done, with an empty plan.
const std::string kDone = R"({"state":"","why":"","done":true,"next":"","gives_away":false,"plan":[]})";

class ChannelRun : public ChannelLinkTest {
 protected:
  // The base teardown closes the link and clears the session globals first; the three run globals
  // are then emptied so that what one test's run learned cannot steer the next test's run.
  void TearDown() override {
    ChannelLinkTest::TearDown();
    game_knowledge() = GameKnowledge{};
    run_progress() = RunProgress{};
    tmap_run_state() = TmapRunState{};
  }

  // One send and collect through the channel adapter, timed on the test's
  // clock: the collect's share, the drain's second taken off.
  struct Step {
    bool ok = false;
    std::string reply;
    std::string authors;
    // Virtual seconds of the collect alone, as worked out in step().
    double collect_s = 0;
  };
  // A new EnvAdapter is made over the same adapter for each call, so the adapter's own fields
  // (anchor_id, users_text, sent_ids) carry over from one step to the next while the wrapper does
  // not.
  Step step(skarvel::ChannelAdapter& adapter, const std::string& command) {
    EnvAdapter env = channel_env_adapter(adapter);
    Step result;
    const double before = virtual_now;
    result.ok = env.send(command, result.reply, result.authors);
    // The drain always takes ten passes of 100 ms, hence the fixed 1.0; for silence the send takes
    // 11.05 s in all, leaving 10.05. A press that finds no control never collects, so its
    // collect_s is 0.
    result.collect_s = virtual_now - before - 1.0;
    return result;
  }

  // The captured stdout lands in output, which the tests search for the run's log lines and print
  // when a check fails.
  EnvRun run_game(skarvel::ChannelAdapter& adapter, vesk_testing::FakeModel& model, const std::string& printed) {
    EnvAdapter env = channel_env_adapter(adapter);
    EnvRun run;
    testing::internal::CaptureStdout();
    env_run(env, "earn coins", "owner", {}, printed, "nevo", true, model.chat_url(), run);
    output = testing::internal::GetCapturedStdout();
    return run;
  }

  platform::TempDir games{"channel-games"};
  // Points the run's learned files at a per-test temporary directory; the stop test reads them
  // back from games.path + "/gamebot".
  vesk_testing::ScopedEnv games_env{"NEVO_GAMES_DIR", games.path.c_str()};
  std::string output;
};

// A game answer threaded to the command as a reply, at_ms milliseconds after it on the game's
// clock.
std::string threaded(const std::string& content, int64_t at_ms = 0) {
  return R"({"at_ms":)" + std::to_string(at_ms) + R"(,"kind":"reply","content":)" + quoted(content) + "}";
}
// The same as threaded(), but as a plain message in the channel rather than a reply.
std::string plain(const std::string& content, int64_t at_ms = 0) {
  return R"({"at_ms":)" + std::to_string(at_ms) + R"(,"kind":"plain","content":)" + quoted(content) + "}";
}

// The adapter starts with no known users, so this checks that the answering bot is added, that the
// anchor is the command's own message, and that one reply is recorded.
TEST_F(ChannelRun, ACommandGoesOutAsOneChatMessageAndItsAnswerComesBack) {
  game(R"({"!work":[)" + threaded("You worked a shift: +50 coins") + "]}");
  skarvel::ChannelAdapter adapter = fresh_adapter();
  const Step got = step(adapter, "!work");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.reply, "You worked a shift: +50 coins");
  EXPECT_EQ(got.authors, "Gamebot\n");
  EXPECT_EQ(adapter.users_text, "Gamebot\n");  // a bot that answered is a game from now on
  EXPECT_EQ(frames_of("send-message"),
            std::vector<std::string>{R"(42["send-message",{"code":"general","content":"!work"}])"});
  ASSERT_EQ(adapter.sent_ids.size(), 1u);
  EXPECT_EQ(adapter.anchor_id, adapter.sent_ids[0]);
  ASSERT_EQ(adapter.reply_ids.size(), 1u);

  // Quotes, backslashes, TAB and LF go out escaped; other control bytes not at all.
  const Step quiet = step(adapter, "say \"hi\" \\ a\tb\nc\x01" "d");
  EXPECT_TRUE(quiet.ok);
  // The game has no script for this command, so the collect ends on silence: the step still counts
  // as ok, with an empty reply.
  EXPECT_EQ(quiet.reply, "");
  const std::vector<std::string> sent = frames_of("send-message");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], R"(42["send-message",{"code":"general","content":"say \"hi\" \\ a\tb\ncd"}])");
}

TEST_F(ChannelRun, TheCollectEndsOnItsClock) {
  struct Row {
    const char* label;
    std::string steps;
    double collect_s;
    const char* reply;
  };
  // Worked limits: an answer at 0 s followed by quiet ends at 2.7 s. An ellipsis holds no word, so
  // the quiet limit is 7.7 s; if the answer lands at 5 s, the 7.7 s limit is reached before 5 +
  // 2.7 = 7.7 s would end it anyway. With "first part" the limit is 2.7 s, so a message at 3 s is
  // cut. A stream at 0, 2, …, 16 s gives nine parts before the 17 s cap.
  const Row rows[] = {
      {"silence: ten seconds", "", 10.05, ""},
      {"an answer, then 2.7 s of quiet", threaded("+50 coins"), 2.75, "+50 coins"},
      {"an ellipsis alone: 7.7 s of quiet", plain("\xE2\x80\xA6"), 7.75, "\xE2\x80\xA6"},
      {"an ellipsis, the answer 5 s later", plain("...") + "," + plain("Your shift pays 50 coins", 5000), 7.75,
       "...\nYour shift pays 50 coins"},
      {"the answer quiet longer than 2.7 s is cut off", plain("first part") + "," + plain("too late", 3000), 2.75,
       "first part"},
      {"a stream every 2 s: 17 s at most",
       R"({"at_ms":0,"every_ms":2000,"until_ms":30000,"kind":"plain","content":"more"})", 17.05,
       "more\nmore\nmore\nmore\nmore\nmore\nmore\nmore\nmore"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    game(R"({"!work":[)" + row.steps + "]}");
    // Gamebot is known from the start here, so each row measures only the collect and not the
    // first answer that makes the bot known.
    skarvel::ChannelAdapter adapter = fresh_adapter("Gamebot\n");
    const Step got = step(adapter, "!work");
    EXPECT_TRUE(got.ok);
    // The answer reaches the link within the collect's first slice or its second.
    EXPECT_NEAR(got.collect_s, row.collect_s, 0.06);
    EXPECT_EQ(got.reply, row.reply);
  }
}

// Two messages carry controls: the reply 7001 and the plain 7002, which is newer. "<BUY SWORD>"
// matches both labels regardless of case and padding, yet the press goes to buy_new on 7002.
// "<shield>" matches a select option, so the press carries shop_menu with the value shield_1.
TEST_F(ChannelRun, ControlsArePressedOnTheNewestReplyThatCarriesThem) {
  const std::string shop =
      R"({"at_ms":0,"kind":"reply","id":7001,"content":"Shop","components":[{"components":[)"
      R"({"custom_id":"buy_old","label":"Buy Sword"}]}]},)"
      R"j({"at_ms":100,"kind":"plain","id":7002,"content":"Shop (restocked)","components":[{"components":[)j"
      R"({"custom_id":"buy_new","label":"  buy sword "},)"
      R"({"custom_id":"shop_menu","options":[{"label":"Shield","value":"shield_1"}]}]}]})";
  game(R"({"!shop":[)" + shop + "]}",
       R"({"buy_new":{"ack":{"error":"not enough coins"}},)"
       R"("shop_menu:shield_1":{"steps":[{"at_ms":0,"kind":"edit","content":"Shield bought"}]}})");
  skarvel::ChannelAdapter adapter = fresh_adapter("Gamebot\n");
  Step got = step(adapter, "!shop");
  // Each message's controls are listed on a line under its text, in angle brackets, with their
  // labels exactly as given, padding included.
  ASSERT_EQ(got.reply, "Shop\n <Buy Sword>\nShop (restocked)\n <  buy sword > <Shield>");

  got = step(adapter, "<BUY SWORD>");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.reply, "(not enough coins)");
  // An acknowledgement with an error becomes the reply in parentheses; since that reply has words,
  // the collect ends on the 2.7 s quiet limit.
  EXPECT_NEAR(got.collect_s, 2.75, 0.06);
  // The press moved the anchor to the message that carried the control.
  EXPECT_EQ(adapter.anchor_id, 7002);

  got = step(adapter, "<shield>");
  EXPECT_EQ(got.reply, "(the message changed:)\nShield bought");

  got = step(adapter, "<Dig>");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.reply, "(not pressed: that button is not on a reply to you)");
  // No control is named Dig, so nothing is pressed and no collect runs at all.
  EXPECT_NEAR(got.collect_s, 0.0, 1e-6);

  // Each press carries an acknowledgement number of the link's.
  std::vector<std::string> presses;
  // A press frame reads "42", then its acknowledgement digits, then the bracket; the check
  // requires at least one digit and digits only, and then the digits are cut off so the bodies can
  // be compared.
  for (const std::string& frame : frames_of("bot-interaction")) {
    const std::size_t bracket = frame.find('[');
    EXPECT_GT(bracket, 2u);
    EXPECT_EQ(frame.find_first_not_of("0123456789", 2), bracket) << frame;
    presses.push_back(frame.substr(bracket));
  }
  EXPECT_EQ(presses, (std::vector<std::string>{
                         R"(["bot-interaction",{"messageId":7002,"customId":"buy_new"}])",
                         R"(["bot-interaction",{"messageId":7002,"customId":"shop_menu","values":["shield_1"]}])"}));
  // Presses never send a chat message: only the !shop command did.
  EXPECT_EQ(frames_of("send-message").size(), 1u);
}

TEST_F(ChannelRun, AModelCallOfTenSecondsSendsThreeTypingFrames) {
  vesk_testing::FakeModel model;
  ASSERT_TRUE(model.ok());
  ASSERT_TRUE(model.route(R"({"method":"POST","path":"/v1/chat/completions","hold":true,)"
                          R"("body":"{\"choices\":[{\"message\":{\"content\":\"thought\"}}]}"})"));
  (void)model::server_slot_count(model.chat_url());
  // Each wait of the call is a tenth of a second on the test's clock; at ten
  // seconds the model answers and the clock stands still.
  const double start = virtual_now;
  bool released = false;
  // Each idle wait of the call moves the clock 0.1 s. The release is sent once 10 s have passed,
  // and the released flag then freezes the clock so that last_typing_s stays where it was.
  platform::set_idle_hook([&] {
    if (released) return;
    virtual_now += 0.1;
    if (virtual_now - start >= 10.0) {
      released = true;
      vesk_testing::control_call(model.server, "POST", "/_control/release");
    }
  });
  skarvel::ChannelAdapter adapter = fresh_adapter("Gamebot\n");
  const std::string url = model.chat_url();
  EnvModelCall call{url, "system", "user", "", "0.4", ""};
  std::string answer;
  std::string late_text;
  std::string late_authors;
  EXPECT_TRUE(env_chat_call_typing(adapter, call, answer, late_text, late_authors));
  platform::set_idle_hook({});
  EXPECT_EQ(answer, "thought");
  // The clock round-trip goes over the same link after the typing frames, so the server has read
  // them before frames_of asks for its packets.
  sync();
  EXPECT_EQ(frames_of("typing"), std::vector<std::string>(3, R"(42["typing",{"code":"general"}])"));
  // A typing frame is sent every 3.7 s starting at 0, which gives frames at 0, 3.7 and 7.4 s:
  // three within 10 s, the last one at 7.4.
  EXPECT_NEAR(adapter.last_typing_s - start, 7.4, 0.15);
}

TEST_F(ChannelRun, APlayedCommandEndsDone) {
  vesk_testing::FakeModel model;
  ASSERT_TRUE(model.ok());
  // Only the first step prompt, the one holding "STEPS 0/14", is answered with !work; every later
  // chat gets kDone.
  ASSERT_TRUE(model.script(R"({"chat":[{"contains":"STEPS 0/14","content":)" + quoted(next_is("!work")) + "}]}"));
  ASSERT_TRUE(model.answer_chats(kDone));
  game(R"({"!work":[)" + threaded("You worked a shift: +50 coins") + "]}");
  skarvel::ChannelAdapter adapter = fresh_adapter("Gamebot\n");
  const EnvRun run = run_game(adapter, model, "Commands: !work !fish");
  EXPECT_EQ(run.ended, "done") << output;
  EXPECT_EQ(run.sent, 1);
  EXPECT_EQ(frames_of("send-message"),
            std::vector<std::string>{R"(42["send-message",{"code":"general","content":"!work"}])"});
}

// The game pays a bonus 6 s after !work, threaded to it as its answers are,
// while the model thinks about the next step: the run starts that step over
// with the bonus in its numbers, and the buy after it counts down from the
// wallet the bonus left.
TEST_F(ChannelRun, ABonusThatComesWhileTheModelThinksCountsInTheNumbers) {
  vesk_testing::FakeModel model;
  ASSERT_TRUE(model.ok());
  const std::string work = quoted(R"({"choices":[{"message":{"content":)" + quoted(next_is("!work")) + "}}]}");
  // The route added last answers the first step call; the one before it holds
  // the second until the test lets it go.
  ASSERT_TRUE(model.route(R"([{"method":"POST","path":"/v1/chat/completions","times":1,"hold":true,"body":)" + work +
                          R"(},{"method":"POST","path":"/v1/chat/completions","times":1,"body":)" + work + "}]"));
  ASSERT_TRUE(model.script(R"({"chat":[{"contains":"wallet 10 -> 11","times":1,"content":)" + quoted(next_is("!buy")) +
                           "}]}"));
  ASSERT_TRUE(model.answer_chats(kDone));
  game(R"({"!work":[)" + threaded("+5 coins. Wallet: 10 coins") + "," +
       threaded("Bonus +1 coin. Wallet: 11 coins", 6000) + R"(],"!buy":[)" +
       threaded("You bought a pick. Wallet: 1 coins") + "]}");

  // Once the second step call waits, the game's clock passes the bonus; the
  // model answers only after the channel was read once more.
  enum class Held { waiting, bonus_sent, released } held = Held::waiting;
  // The hook waits for the second step call to arrive. It then moves the game past its 6 s bonus,
  // and only on the next idle wait releases the model, so the bonus is read while the call is
  // still open.
  platform::set_idle_hook([&] {
    if (held == Held::waiting && model.requests_to("/v1/chat/completions").size() == 2) {
      virtual_sleep(6.0);
      held = Held::bonus_sent;
    } else if (held == Held::bonus_sent) {
      vesk_testing::control_call(model.server, "POST", "/_control/release");
      held = Held::released;
    }
  });
  skarvel::ChannelAdapter adapter = fresh_adapter("Gamebot\n");
  const EnvRun run = run_game(adapter, model, "Commands: !work !buy");
  platform::set_idle_hook({});

  EXPECT_EQ(run.ended, "done") << output;
  EXPECT_EQ(run.sent, 2);
  // 31 bytes is the length of the bonus text, which is taken as a late reply to !work.
  EXPECT_NE(output.find("env + late reply to !work -> 31 bytes\n"), std::string::npos) << output;
  // 34 bytes is the length of the buy's answer; the wallet went from 11 to 1, which is the -10.0
  // that follows.
  EXPECT_NE(output.find("env > !buy -> 34 bytes [ok|"), std::string::npos) << output;
  EXPECT_NE(output.find("; wallet -10.0]\n"), std::string::npos) << output;
  std::vector<vesk_testing::SentChat> chats;
  for (vesk_testing::SentChat& chat : model.chats())
    if (chat.system == env_system_prompt) chats.push_back(std::move(chat));
  // The four step chats are: the first step; the held second one, whose answer is dropped; that
  // step made over with the bonus (the one the script answers with !buy); and the last step,
  // answered with kDone.
  ASSERT_EQ(chats.size(), 4u) << output;
  EXPECT_NE(chats[2].user.find("(by command, with each change one of its sends made to your numbers): !work [wallet "
                               "+1.0]\n- your numbers that changed this run (start -> now): wallet 10 -> 11\n"),
            std::string::npos)
      << chats[2].user;
  EXPECT_NE(chats[3].user.find("!work [wallet +1.0], !buy [wallet -10.0]\n"), std::string::npos) << chats[3].user;
  EXPECT_EQ(frames_of("send-message"),
            (std::vector<std::string>{R"(42["send-message",{"code":"general","content":"!work"}])",
                                      R"(42["send-message",{"code":"general","content":"!buy"}])"}));
}

TEST_F(ChannelRun, APersonsStopDuringTheModelCallEndsTheRunWithNothingSent) {
  vesk_testing::FakeModel model;
  ASSERT_TRUE(model.ok());
  // The model answers only once the stop has been read, so it comes while
  // the model thinks.
  ASSERT_TRUE(model.route(R"({"method":"POST","path":"/v1/chat/completions","hold":true,"body":)" +
                          quoted(R"({"choices":[{"message":{"content":)" + quoted(next_is("!work")) + "}}]}") +
                          "}"));
  bool released = false;
  // The release waits until a stop has been read, so the stop comes while the model call is still
  // open.
  platform::set_idle_hook([&] {
    if (released || !skarvel::stop_pending) return;
    released = true;
    vesk_testing::control_call(model.server, "POST", "/_control/release");
  });
  game(R"({"!work":[)" + threaded("+50 coins") + "]}", "{}",
       R"([{"id":7,"username":"ann","on":"typing","content":"hi all"},)"
       R"({"id":7,"username":"ann","on":"typing","content":"@nevo stop"},)"
       R"({"id":8,"username":"bob","on":"typing","content":"later"}])");
  // Empties the deferred buffer before the run, so events_for_the_loop sees only what this run put
  // aside.
  skarvel::take_deferred_events();
  skarvel::ChannelAdapter adapter = fresh_adapter("Gamebot\n");
  const EnvRun run = run_game(adapter, model, "Commands: !work");
  EXPECT_EQ(run.ended, "stopped by user");
  EXPECT_EQ(run.sent, 0);
  EXPECT_NE(output.find("env ! halted immediately by ann\n"), std::string::npos) << output;
  EXPECT_TRUE(frames_of("send-message").empty());
  // The stop request outlives the run, and the requester's name is kept with it.
  EXPECT_TRUE(skarvel::stop_pending);
  EXPECT_EQ(skarvel::stop_requester, "ann");

  sync();
  std::vector<std::string> contents;
  // Deferred records come first and then whatever is still on the link; only new-message events
  // are kept, and each one's content is read from its first argument's message.
  for (const Event& event : events_for_the_loop()) {
    if (event.name != "new-message") continue;
    const std::optional<JsonValue> args = platform::json_parse(event.payload);
    ASSERT_TRUE(args && !args->items.empty());
    const JsonValue* message = platform::json_member(args->items[0], "message");
    ASSERT_NE(message, nullptr);
    contents.push_back(platform::json_string_member(*message, "content").value_or(""));
  }
  // The stop was consumed by the run; the two other messages are handed on in the order they came.
  EXPECT_EQ(contents, (std::vector<std::string>{"hi all", "later"}));
}

// A person's stop that comes while the run waits for the game's answer ends
// the wait: the command went out and counts, but the run never saw how it
// went, so it learns nothing of it (no effect row, lesson or rule);
// what came by then stays in its entry, marked. The same answer without a
// stop is learned, which shows where the learning lands.
TEST_F(ChannelRun, AStopWhileTheAnswerIsOnItsWayTeachesNothing) {
  const std::string stop = R"([{"id":7,"username":"ann","on":"send-message","content":"@nevo stop"}])";
  const struct {
    const char* label;
    std::string answer;  // the game's steps for !work
    std::string people;
    const char* ended;
    const char* step_line;
    std::string entry;  // the !work entry's reply
  } rows[] = {
      {"a stop before any answer", threaded("You worked a shift: +50 coins", 3000), stop, "stopped by user",
       "env > !work -> 0 bytes [cut by a stop]\n", "(stopped while waiting for the answer)"},
      {"a stop after the first part", threaded("You start a shift") + "," + threaded("+50 coins", 2000), stop,
       "stopped by user", "env > !work -> 17 bytes [cut by a stop]\n",
       "(stopped while waiting for the answer) You start a shift"},
      {"no stop: the answer is learned", threaded("You worked a shift: +50 coins", 3000), "[]", "done",
       "env > !work -> 29 bytes [ok|neutral]\n", "You worked a shift: +50 coins"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    vesk_testing::FakeModel model;
    ASSERT_TRUE(model.ok());
    ASSERT_TRUE(model.script(R"({"chat":[{"contains":"STEPS 0/14","content":)" + quoted(next_is("!work")) + "}]}"));
    ASSERT_TRUE(model.answer_chats(kDone));
    game(R"({"!work":[)" + row.answer + "]}", "{}", row.people);
    const std::string dir = games.path + "/gamebot";
    // Removes this game's learned files before each row, so what is read back afterwards was
    // written by this row alone.
    ASSERT_TRUE(platform::remove_tree(dir));
    skarvel::ChannelAdapter adapter = fresh_adapter("Gamebot\n");
    const EnvRun run = run_game(adapter, model, "Commands: !work");
    // The stop stays pending after a run, so it is cleared here; otherwise the next row's run
    // would start already stopped.
    skarvel::stop_pending = false;
    EXPECT_EQ(run.ended, row.ended) << output;
    EXPECT_EQ(run.sent, 1);
    EXPECT_NE(output.find(row.step_line), std::string::npos) << output;
    ASSERT_FALSE(run.transcript.empty());
    EXPECT_EQ(run.transcript.front().reply, row.entry);
    const std::string effects = platform::read_file(dir + "/effects.tsv").value_or("");
    const std::string lessons = platform::read_file(dir + "/lessons.tsv").value_or("");
    // Only the row without a stop has no people, and only that row is expected to write an effect
    // row or a lesson.
    const bool learned = row.people == "[]";
    EXPECT_EQ(effects.find("!work") != std::string::npos, learned) << effects;
    EXPECT_EQ(lessons.find("!work") != std::string::npos, learned) << lessons;
    // No row writes a rule for !work, whether it was stopped or not.
    EXPECT_EQ(platform::read_file(dir + "/rules.tsv").value_or("").find("!work"), std::string::npos);
    // The run's record says what went out, whatever came back.
    EXPECT_NE(platform::read_file(dir + "/last.tsv").value_or("").find("\t!work\t"), std::string::npos);
  }
}

TEST_F(ChannelRun, ALinkDropWhileCollectingEndsTheRun) {
  vesk_testing::FakeModel model;
  ASSERT_TRUE(model.ok());
  ASSERT_TRUE(model.answer_chats(next_is("!work")));
  // The link drops 500 ms after !work goes out, in the middle of the collect.
  game(R"({"!work":[{"at_ms":500,"kind":"drop"}]})");
  skarvel::ChannelAdapter adapter = fresh_adapter("Gamebot\n");
  const EnvRun run = run_game(adapter, model, "Commands: !work");
  // The adapter's failure ends the run, and the run's end reason carries the drop's text.
  EXPECT_EQ(run.ended, "adapter (connection dropped)") << output;
  EXPECT_EQ(frames_of("send-message").size(), 1u);
}

}  // namespace
}  // namespace env
