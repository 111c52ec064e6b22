/*
 * Tests read_env_events against the test chat server of ChannelLinkTest. Messages are posted or
 * raw events emitted, then one read is run on an adapter set up as if the run had just sent
 * message 2000. The table test checks which messages count as the game's answers, with and without
 * drain, and that every event is still deferred for the loop. Further cases cover the layout of an
 * edit after earlier text, the run's own messages coming back, stop requests taken and cut out of
 * the deferred events, and an answer that renders to nothing.
 */
#include "env/core/env_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/core/channel_testing.h"
#include "skarvel/session/deferred_events.h"
#include "skarvel/session/module_globals.h"

namespace env {
namespace {

using namespace channel_testing;

// Every helper threads game answers to this id by default, and after_send makes it the anchor and
// the only sent id.
constexpr int64_t kSent = 2000;  // the agent's command message in each case

// The content goes through quoted(), but the username is pasted raw, so names needing escapes are
// written out by hand, as in the image-only case.
std::string message(int64_t id, int64_t user_id, const std::string& username, const std::string& content,
                    const std::string& extra = "") {
  return "{\"id\":" + std::to_string(id) + ",\"user_id\":" + std::to_string(user_id) + ",\"username\":\"" + username +
         "\",\"content\":" + quoted(content) + extra + "}";
}
// A bot account with user id 500; passing "" as extra drops the default reply_to and makes a
// plain, unthreaded answer.
std::string game_says(int64_t id, const std::string& content, const std::string& extra = R"(,"reply_to":2000)") {
  return message(id, 500, "Gamebot", content, R"(,"bot":true)" + extra);
}
// A person with user id 7 and the bot flag false; extra can add a reply_to.
std::string person_says(int64_t id, const std::string& username, const std::string& content,
                        const std::string& extra = "") {
  return message(id, 7, username, content, R"(,"bot":false)" + extra);
}

class EventReader : public ChannelLinkTest {
 protected:
  // What one read gives after the posts, which are on the link by then.
  struct Read {
    bool reported = false;
    std::string reply;
    std::string authors;
  };
  // sync() makes sure the posted messages are on the link before the read; reply_before lets a
  // case check what is added after existing text.
  Read read(skarvel::ChannelAdapter& adapter, bool drain, const std::string& reply_before = "") {
    sync();
    Read result;
    result.reply = reply_before;
    result.reported = read_env_events(adapter, drain, result.reply, result.authors);
    return result;
  }
  // State right after a send: message 2000 is the anchor and the only sent id, and 1999 stands for
  // an earlier accepted answer whose edits should be read.
  skarvel::ChannelAdapter after_send(const std::string& users_text) {
    skarvel::ChannelAdapter adapter = fresh_adapter(users_text);
    adapter.anchor_id = kSent;
    adapter.sent_ids = {kSent};
    adapter.reply_ids = {kSent - 1};  // the game's answer to an earlier command
    return adapter;
  }
};

TEST_F(EventReader, WhichMessagesAnswerTheRun) {
  const std::string long_text = [] {
    std::string text;
    for (int i = 0; i < 2500; ++i) text += "\xC3\xA9";
    return text;
  }();
  struct Post {
    std::string event;  // "" posts a new message to #general
    std::string json;
  };
  struct Row {
    const char* label;
    const char* users_text;
    std::vector<Post> posts;
    bool drain;
    std::string reply;
    const char* authors;
    const char* users_after;
  };
  // Each row gives the users list, the events, whether the read is a drain, and the expected
  // reply, authors and users list after the read. For example, the owner row lists "boss" yet gets
  // nothing, because the owner never counts as a game. The row with no users list gets "Welcome"
  // and ends with "Gamebot\n" added, because a bot that answers joins the games.
  const Row rows[] = {
      {"a threaded answer counts during a drain", "Gamebot\n", {{"", game_says(2001, "You got 5 coins")}}, true,
       "You got 5 coins", "Gamebot\n", "Gamebot\n"},
      {"a plain answer counts while collecting", "Gamebot\n", {{"", game_says(2001, "You got 5 coins", "")}}, false,
       "You got 5 coins", "Gamebot\n", "Gamebot\n"},
      {"a plain answer waits out a drain", "Gamebot\n", {{"", game_says(2001, "You got 5 coins", "")}}, true, "", "",
       "Gamebot\n"},
      {"after another player's command a plain answer is theirs",
       "Gamebot\n",
       {{"", person_says(2001, "bob", "!work")}, {"", game_says(2002, "bob got 5 coins", "")}},
       false,
       "",
       "",
       "Gamebot\n"},
      {"another channel is not read", "Gamebot\n",
       {{"new-message", R"({"channelCode":"other","message":)" + game_says(2001, "elsewhere") + "}"}}, false, "", "",
       "Gamebot\n"},
      {"no channel code: not read", "Gamebot\n", {{"new-message", R"({"message":)" + game_says(2001, "x") + "}"}},
       false, "", "", "Gamebot\n"},
      {"a change of a message that is no answer", "Gamebot\n",
       {{"message-edited", R"({"channelCode":"general","messageId":3000,"content":"changed"})"}}, true, "", "",
       "Gamebot\n"},
      {"a change of an earlier answer counts, drain or not", "Gamebot\n",
       {{"message-bot-parts", R"({"channelCode":"general","messageId":1999,"content":"now 6 coins"})"}}, true,
       "(the message changed:)\nnow 6 coins", "", "Gamebot\n"},
      {"the game's markup is taken out", "Gamebot\n", {{"", game_says(2001, "c#22c55e$63.50#c, ends <t:1700000000:R>")}},
       false, "$63.50, ends ", "Gamebot\n", "Gamebot\n"},
      {"a long answer is cut on a character boundary", "Gamebot\n", {{"", game_says(2001, long_text)}}, false,
       long_text.substr(0, 1776), "Gamebot\n", "Gamebot\n"},
      {"a bot account that answers joins the games", "", {{"", game_says(2001, "Welcome")}}, false, "Welcome",
       "Gamebot\n", "Gamebot\n"},
      {"the owner is never the game, even when listed", "boss\n",
       {{"", message(2001, kOwnerId, "boss", "keep going", R"(,"bot":false,"reply_to":2000)")}}, false, "", "",
       "boss\n"},
      {"a person who answers is no game", "", {{"", person_says(2001, "bob", "nice one", R"(,"reply_to":2000)")}},
       false, "", "", ""},
      {"a listed game's stop word is an answer, not a stop", "Gamebot\n",
       {{"", game_says(2001, "@nevo stop: the mine is closed")}}, true, "@nevo stop: the mine is closed", "Gamebot\n",
       "Gamebot\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The server is reset for each row so posts from earlier rows never reach this read.
    ASSERT_FALSE(vesk_testing::control_call(raror, "POST", "/_control/reset").empty());
    for (const Post& post_item : row.posts) {
      // An empty event name posts a message through the server; any other name emits that raw
      // event with the given arguments.
      if (post_item.event.empty()) {
        post(post_item.json);
      } else {
        emit(post_item.event, post_item.json);
      }
    }
    skarvel::ChannelAdapter adapter = after_send(row.users_text);
    const Read got = read(adapter, row.drain);
    EXPECT_EQ(got.reply, row.reply);
    // reported must match whether text was appended, since no row contains a stop.
    EXPECT_EQ(got.reported, !row.reply.empty());
    EXPECT_EQ(got.authors, row.authors);
    EXPECT_EQ(adapter.users_text, row.users_after);
    EXPECT_FALSE(skarvel::stop_pending);
    // Every event is put aside for the event loop, read or not.
    const std::vector<Event> deferred = events_for_the_loop();
    std::size_t chat_events = 0;
    // session-info events on the loop's list do not come from the posts, so only the others are
    // counted against the posts of the row.
    for (const Event& event : deferred) chat_events += event.name == "session-info" ? 0 : 1;
    EXPECT_EQ(chat_events, row.posts.size());
  }
}

TEST_F(EventReader, AnotherChangeFollowsTheReplyOnALineOfItsOwn) {
  emit("message-edited", R"({"channelCode":"general","messageId":2001,"content":"now 6 coins"})");
  skarvel::ChannelAdapter adapter = after_send("Gamebot\n");
  adapter.reply_ids = {2001};
  // A reply that already has text gets an LF before the change header, so the edit starts a line
  // of its own.
  EXPECT_EQ(read(adapter, false, "You got 5 coins").reply, "You got 5 coins\n(the message changed:)\nnow 6 coins");
}

TEST_F(EventReader, TheRunsOwnCommandComesBackOnce) {
  post(message(2100, kSelfId, "nevo", "!work", R"(,"bot":true)"));
  post(message(2101, kSelfId, "nevo", "!fish", R"(,"bot":true)"));
  skarvel::ChannelAdapter adapter = fresh_adapter("Gamebot\n");
  // A negative anchor means the run's first message has not come back yet: 2100 becomes the anchor
  // and sent id, and 2101 is then skipped.
  adapter.anchor_id = -2;
  const Read got = read(adapter, true);
  EXPECT_FALSE(got.reported);
  EXPECT_EQ(got.reply, "");
  EXPECT_EQ(adapter.anchor_id, 2100);
  EXPECT_EQ(adapter.sent_ids, std::vector<int64_t>{2100});
}

// A stop message between two ordinary ones: the read must set the stop globals from it and leave
// only the other two messages for the event loop.
TEST_F(EventReader, APersonsStopIsTakenAndEndsTheRead) {
  struct Row {
    const char* label;
    const char* users_text;
    std::string stop_message;
    bool stops;
    // Empty by default, so those rows rely on the persona "nevo" alone.
    const char* account = "";  // the agent's account name, as the session has it
  };
  const Row rows[] = {
      {"an unlisted person naming the bot", "Gamebot\n", person_says(2005, "ann", "@nevo stop"), true},
      {"an at-mention of the agent's account", "Gamebot\n", person_says(2005, "ann", "@helper stop"), true, "helper"},
      {"the account's name as a word", "Gamebot\n", person_says(2005, "ann", "helper, stop"), true, "helper"},
      {"a listed person who calls the account", "ann\n", person_says(2005, "ann", "helper stop now"), true,
       "helper"},
      {"the persona beside an account", "Gamebot\n", person_says(2005, "ann", "nevo stop"), true, "helper"},
      {"a person answering the run's command", "Gamebot\n", person_says(2005, "ann", "stop", R"(,"reply_to":2000)"),
       true},
      {"a listed person who addresses the bot", "ann\n", person_says(2005, "ann", "nevo stop"), true},
      {"a listed person who does not", "ann\nGamebot\n", person_says(2005, "ann", "stop"), false},
      {"no stop words", "Gamebot\n", person_says(2005, "ann", "@nevo nice move"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_FALSE(vesk_testing::control_call(raror, "POST", "/_control/reset").empty());
    // Clears the stop globals between rows; -1 is the message id the test expects when no stop was
    // taken.
    reset_session_state();
    skarvel::run_bot_name = "nevo";
    post(person_says(2004, "bob", "hi all"));
    post(row.stop_message);
    post(person_says(2006, "bob", "later"));
    skarvel::ChannelAdapter adapter = after_send(row.users_text);
    adapter.self_username = row.account;
    const Read got = read(adapter, true);
    EXPECT_EQ(got.reported, row.stops);
    EXPECT_EQ(skarvel::stop_pending, row.stops);
    // Each stopping row uses message 2005 from "ann"; the rows show addressing by @-mention, by
    // name as a word, by the account name and by a reply to message 2000.
    EXPECT_EQ(skarvel::stop_message_id, row.stops ? 2005 : -1);
    EXPECT_EQ(skarvel::stop_requester, row.stops ? "ann" : "");
    std::vector<int64_t> ids;
    for (const Event& event : events_for_the_loop()) {
      if (event.name != "new-message") continue;
      const std::optional<platform::JsonValue> args = platform::json_parse(event.payload);
      ASSERT_TRUE(args && !args->items.empty());
      const platform::JsonValue* m = platform::json_member(args->items[0], "message");
      ASSERT_NE(m, nullptr);
      ids.push_back(platform::json_int_member(*m, "id").value_or(0));
    }
    // When a stop is taken, 2005 alone is missing from the loop's messages; otherwise all three
    // stay in order.
    EXPECT_EQ(ids, row.stops ? (std::vector<int64_t>{2004, 2006}) : (std::vector<int64_t>{2004, 2005, 2006}));
  }
}

TEST_F(EventReader, AnAnswerWithNothingToShowIsLoggedAndStillReported) {
  // The username holds a JSON-escaped line break, and there is no content, so the message renders
  // to nothing.
  const std::string image_only =
      R"({"id":2001,"user_id":500,"username":"Game\nbot","bot":true,"reply_to":2000,"attachments":[{"url":"/a.png"}]})";
  post(image_only);
  skarvel::ChannelAdapter adapter = after_send("");
  // log_line writes to standard output, so it is captured to check the log line.
  testing::internal::CaptureStdout();
  const Read got = read(adapter, false);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(got.reply, "(a reply came, but in a form that could not be read)");
  const std::size_t raw = output.find(" raw bytes)");
  ASSERT_NE(raw, std::string::npos) << output;
  // log_safe shows the line break in the name as a space, so the log stays on one line.
  EXPECT_TRUE(output.starts_with("env ! reply 2001 from Game bot has nothing this reader can show (")) << output;
  EXPECT_EQ(output.substr(raw), " raw bytes): its message format changed\n");
  // A name that would break a line never joins the games or the authors.
  EXPECT_EQ(adapter.users_text, "");
  EXPECT_EQ(got.authors, "");
}

}  // namespace
}  // namespace env
