/*
 * Tests the session event handlers and the seen-text parser against a fixture whose link never
 * connects, so every send fails. One test starts the fake_raror node server to see resent replies
 * really go out. The fixture resets the module globals before and after each test, so channels,
 * last_poll_time and heartbeat_s start from init_globals' values. Table-driven tests reset the
 * session fields or globals they touch at the top of each row.
 */
#include "skarvel/session_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "skarvel/session/module_globals.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

// A text that fails to parse records a test failure and yields an empty JsonValue, so the test
// goes on to report its own expectations.
platform::JsonValue parsed(const std::string& text) {
  std::optional<platform::JsonValue> value = platform::json_parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(platform::JsonValue{});
}

// Reads every packet the server has recorded so far, taking each one's "text" member, or "" when
// it is missing. A reply that does not parse gives an empty list.
std::vector<std::string> recorded_packets(const vesk_testing::NodeServer& server) {
  std::vector<std::string> texts;
  const std::optional<platform::JsonValue> list =
      platform::json_parse(vesk_testing::control_call(server, "GET", "/_control/packets"));
  if (!list) return texts;
  for (const platform::JsonValue& packet : list->items) {
    texts.push_back(platform::json_string_member(packet, "text").value_or(""));
  }
  return texts;
}

std::vector<std::string> channel_codes() {
  std::vector<std::string> codes;
  for (const SessionChannel& channel : channels) codes.push_back(channel.code);
  return codes;
}

// The handlers against a link that was never connected: every send fails.
class SessionEvents : public ::testing::Test {
 protected:
  // bot_name and raror_url appear verbatim in the expected banners below.
  void SetUp() override {
    init_globals();
    settings.bot_name = "Nevo";
    settings.raror_url = "http://127.0.0.1:9";
  }
  // Resetting again keeps a changed heartbeat_s or channel list from leaking into the next test.
  void TearDown() override { init_globals(); }

  // The banner and the resend lines go to stdout through log_line, so it is captured around the
  // handler and returned for comparison.
  std::string channels_list(const std::string& data) {
    const platform::JsonValue node = parsed(data);
    ::testing::internal::CaptureStdout();
    on_channels_list(session, settings, &node);
    return ::testing::internal::GetCapturedStdout();
  }
  void message_history(const std::string& data) {
    const platform::JsonValue node = parsed(data);
    on_message_history(session, &node);
  }

  AgentSettings settings;
  RarorSession session;
};

// Each row starts from id 3, name "old" and is_bot true. The expected is_bot is false unless a
// boolean true is present, because the handler recomputes it every time. Of two equal keys, the
// first counts.
TEST_F(SessionEvents, SessionInfoTakesOnlyMembersOfTheirKind) {
  struct Row {
    const char* label;
    const char* data;  // nullptr: the event had no argument
    int64_t id;
    const char* name;
    bool is_bot;
  };
  const Row rows[] = {
      {"all members", R"({"id":7,"username":"nevo","is_bot":true})", 7, "nevo", true},
      {"wrong kinds keep the old values", R"({"id":"8","username":5,"bot":1})", 3, "old", false},
      {"bot true", R"({"bot":true,"is_bot":false})", 3, "old", true},
      {"empty name replaces", R"({"username":""})", 3, "", false},
      {"first of two ids", R"({"id":4,"id":5})", 4, "old", false},
      {"not an object", R"([1,2])", 3, "old", false},
      {"no argument", nullptr, 3, "old", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    session.self_id = 3;
    session.self_username = "old";
    session.self_is_bot = true;
    // Rows without data still build a node, but the handler gets nullptr, as for an event with no
    // argument.
    const platform::JsonValue node = row.data ? parsed(row.data) : platform::JsonValue{};
    on_session_info(session, settings, row.data ? &node : nullptr);
    EXPECT_EQ(session.self_id, row.id);
    EXPECT_EQ(session.self_username, row.name);
    EXPECT_EQ(session.self_is_bot, row.is_bot);
  }
}

// Traced: "f" (true) and "g" (1) are forums and are dropped, "h" (0) is kept, and the last element
// has no code. All five still count in the banner.
TEST_F(SessionEvents, ChannelsListKeepsNonForumChannelsAndCountsEveryElement) {
  // Two records make the banner say "restored 2 hist msgs"; the fresh session gives the empty name
  // and id -1.
  session.history = {{"a", "b"}, {{"x: 1"}, {"y: 2"}}};
  const std::string out = channels_list(
      R"([{"code":"a"},{"code":"f","is_forum":true},{"code":"g","is_forum":1},)"
      R"({"code":"h","is_forum":0},{"is_forum":false}])");
  EXPECT_EQ(channel_codes(), (std::vector<std::string>{"a", "h"}));
  EXPECT_EQ(out,
            "Nevo (native Zorlan) listening as  (id=-1) on http://127.0.0.1:9 in 5 channels (restored 2 hist "
            "msgs), heartbeat every 60.0 s, capped peers:  plus any bot account\n");
  // -60 follows from the default heartbeat_s of 60 shown in the banner.
  EXPECT_EQ(last_poll_time, -60.0) << "the next poll goes out at once";
}

TEST_F(SessionEvents, ChannelsListBannerShowsIdentityPeersAndInterval) {
  session.self_id = 7;
  // The expected banner shows the newline turned into a blank, so the forged text stays on the
  // same log line.
  session.self_username = "nevo\nNevo replied to x";  // a forged second line
  settings.peers_text = "kestel,bo";
  heartbeat_s = 30;
  // The string "yes" is not a forum flag, the duplicate "a" gives a second entry, and the bare 7
  // counts in the banner but yields no channel.
  const std::string out = channels_list(R"([{"code":"a","is_forum":"yes"},{"code":"a"},7])");
  EXPECT_EQ(out,
            "Nevo (native Zorlan) listening as nevo Nevo replied to x (id=7) on http://127.0.0.1:9 in 3 channels "
            "(restored 0 hist msgs), heartbeat every 30.0 s, capped peers: kestel,bo plus any bot account\n");
  EXPECT_EQ(channel_codes(), (std::vector<std::string>{"a", "a"})) << "a code listed twice gives two entries";
  EXPECT_EQ(last_poll_time, -30.0);
}

// Traced: "a 10" and then "a 12" leave 12, while "a x" and "a " do not parse and keep 12. "b 4\r"
// fails on the CR, "c -2" parses as a negative id, and "d" has no line. The "old" entry disappears
// because the list is rebuilt.
TEST_F(SessionEvents, ChannelsListRebuildsTheListWithIdsFromSeenText) {
  channels = {{"old", 99}};
  session.seen_text = "a 10\nab 3\na 12\na x\na \nb 4\r\nc -2\n";
  channels_list(R"([{"code":"a"},{"code":"ab"},{"code":"b"},{"code":"c"},{"code":"d"}])");
  ASSERT_EQ(channels.size(), 5u);
  EXPECT_EQ(channels[0].last_seen_id, 12) << "the last line that parses wins";
  EXPECT_EQ(channels[1].last_seen_id, 3);
  EXPECT_EQ(channels[2].last_seen_id, -1) << "a CR before the LF does not parse";
  EXPECT_EQ(channels[3].last_seen_id, -2);
  EXPECT_EQ(channels[4].last_seen_id, -1) << "no line";
}

TEST_F(SessionEvents, WaitingRepliesAreResentAndKeptWhenTheyFailAgain) {
  session.resend_queue = {R"({"code":"a","content":"one","replyTo":1})", R"({"code":"a","content":"two"})"};
  const std::vector<std::string> waiting = session.resend_queue;
  const std::string out = channels_list("[]");
  // The first captured line is the banner; only the resend lines after it are compared.
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "Nevo resent a reply after reconnect\nNevo resent a reply after reconnect\n");
  EXPECT_EQ(session.resend_queue, waiting) << "nothing went out on a dead link, so both wait, in order";
}

TEST_F(SessionEvents, WaitingRepliesGoOutOnALiveLinkAndLeaveTheQueueEmpty) {
  vesk_testing::NodeServer server(vesk_testing::source_path("testing/fake_raror.js"));
  ASSERT_TRUE(server.ok());
  // The auth payload is only what the fake server expects in order to open the link.
  session.link = platform::sio_connect(server.url(), R"({"token":"test-token"})", "");
  const double open_by = platform::mono_seconds() + vesk_testing::patience_s;
  // Polls until the link leaves the connecting state or the patience runs out; the assertion below
  // fails if it never opened.
  while (platform::sio_poll(session.link) == platform::sio_connecting && platform::mono_seconds() < open_by)
    platform::sleep_millis(5);
  ASSERT_EQ(platform::sio_status(session.link), platform::sio_open);
  session.resend_queue = {R"({"code":"a","content":"one","replyTo":1})", R"({"code":"a","content":"two"})"};
  const std::string out = channels_list("[]");
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "Nevo resent a reply after reconnect\nNevo resent a reply after reconnect\n");
  EXPECT_TRUE(session.resend_queue.empty());

  std::vector<std::string> sent;
  const double give_up = platform::mono_seconds() + vesk_testing::patience_s;
  // The control endpoint returns every recorded packet, so each round rebuilds the list instead of
  // appending to it.
  while (sent.size() < 2 && platform::mono_seconds() < give_up) {
    platform::sleep_millis(20);
    sent.clear();
    for (const std::string& packet : recorded_packets(server)) {
      if (packet.starts_with("42[\"send-message\"")) sent.push_back(packet);
    }
  }
  // Each payload is wrapped as a send-message event, byte for byte, in the order it was queued.
  EXPECT_EQ(sent, (std::vector<std::string>{R"(42["send-message",{"code":"a","content":"one","replyTo":1}])",
                                            R"(42["send-message",{"code":"a","content":"two"}])"}))
      << "each payload unchanged, in order";
}

// Each row parses its own text through last_seen_id_in. The rows where the code has a blank show
// that the code is everything before the line's last blank.
TEST(LastSeenId, LinesBelongToACodeOnlyWithABlankAndAWholeNumber) {
  struct Row {
    const char* label;
    const char* seen;
    const char* code;
    int64_t id;
  };
  const Row rows[] = {
      {"plain", "g 5\n", "g", 5},
      {"last line needs no LF", "g 5\ng 6", "g", 6},
      {"longer code is another channel", "gg 5\n", "g", -1},
      {"two blanks", "g  5\n", "g", -1},
      {"sign allowed", "g +7\n", "g", 7},
      {"past int64", "g 9223372036854775808\n", "g", -1},
      {"blank only", "g \n", "g", -1},
      {"later bad line keeps earlier id", "g 5\ng x\n", "g", 5},
      {"empty text", "", "g", -1},
      {"a code with a blank of its own", "g h 5\n", "g h", 5},
      {"the part of such a code before its blank", "g h 5\n", "g", -1},
      {"an empty code", " 5\n", "", 5},
  };
  for (const Row& row : rows) EXPECT_EQ(last_seen_id_in(row.seen, row.code), row.id) << row.label;
}

// The channel starts at -1, so the batch only moves it to its maximum, 9.
TEST_F(SessionEvents, FirstHistoryOfAChannelOnlyPrimesIt) {
  channels = {{"g", -1}};
  message_history(R"({"channelCode":"g","messages":[{"id":5},{"id":9},{"id":7}]})");
  EXPECT_EQ(channels[0].last_seen_id, 9);
  EXPECT_TRUE(session.intake_queue.empty());
}

// Each row sets a fresh channel "g" at the given last seen id. It checks which ids were queued, in
// order, and where the id ends up.
TEST_F(SessionEvents, NewerMessagesAreQueuedByRunningMaximum) {
  struct Row {
    const char* label;
    int64_t last_seen;
    const char* messages;
    std::vector<int64_t> queued;
    int64_t after;
  };
  const std::vector<Row> rows = {
      {"only the newer one", 6, R"([{"id":5},{"id":9},{"id":7}])", {9}, 9},
      {"ascending order queues all", 6, R"([{"id":7},{"id":9}])", {7, 9}, 9},
      {"nothing newer", 9, R"([{"id":8},{"id":9}])", {}, 9},
      {"id of another kind", 0, R"([{"id":"12"},{"id":3.0},{},5])", {}, 0},
      {"empty batch of a primed channel", 0, R"([])", {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    channels = {{"g", row.last_seen}};
    session.intake_queue.clear();
    message_history(std::string(R"({"channelCode":"g","messages":)") + row.messages + "}");
    std::vector<int64_t> queued;
    for (const std::string& item : session.intake_queue) {
      // Every queued item carries the heartbeat tag byte before its JSON.
      ASSERT_EQ(item[0], 'b');
      const platform::JsonValue entry = parsed(item.substr(1));
      EXPECT_EQ(platform::json_string_member(entry, "channelCode"), "g");
      // -99 stands for a queued message without an integer id; no row expects it.
      queued.push_back(platform::json_int_member(*platform::json_member(entry, "message"), "id").value_or(-99));
    }
    EXPECT_EQ(queued, row.queued);
    EXPECT_EQ(channels[0].last_seen_id, row.after);
  }
}

TEST_F(SessionEvents, QueuedItemCarriesTheWholeMessageCompactly) {
  channels = {{"g\"1", 1}};
  message_history(R"({"channelCode":"g\"1","messages":[{"id":2, "content":"hi\u0001", "x":[1, 2.5]}]})");
  ASSERT_EQ(session.intake_queue.size(), 1u);
  EXPECT_EQ(session.intake_queue[0],
            "b{\"channelCode\":\"g\\\"1\",\"message\":{\"id\":2,\"content\":\"hi\\u0001\",\"x\":[1,2.5]}}");
}

// A missing messages member and an empty array both prime a -1 channel to 0. From there, ids 3 and
// 4 are both newer and both queued.
TEST_F(SessionEvents, EmptyOrMissingBatchPrimesToZero) {
  channels = {{"g", -1}, {"h", -1}};
  message_history(R"({"channelCode":"g"})");
  message_history(R"({"channelCode":"h","messages":[]})");
  EXPECT_EQ(channels[0].last_seen_id, 0);
  EXPECT_EQ(channels[1].last_seen_id, 0);
  message_history(R"({"channelCode":"g","messages":[{"id":3},{"id":4}]})");
  EXPECT_EQ(session.intake_queue.size(), 2u) << "from 0 on, every newer message is queued";
}

// An unknown code, a non-string code and a missing code each leave the list and the queue as they
// were.
TEST_F(SessionEvents, HistoryOfAnUnknownChannelChangesNothing) {
  channels = {{"g", 4}};
  message_history(R"({"channelCode":"x","messages":[{"id":9}]})");
  message_history(R"({"channelCode":7,"messages":[{"id":9}]})");
  message_history(R"({"messages":[{"id":9}]})");
  EXPECT_EQ(channels[0].last_seen_id, 4);
  EXPECT_TRUE(session.intake_queue.empty());
}

// Only the later duplicate moves, because the search runs from the back.
TEST_F(SessionEvents, CodeListedTwiceMovesItsLastEntry) {
  channels = {{"g", 1}, {"g", 1}};
  message_history(R"({"channelCode":"g","messages":[{"id":5}]})");
  EXPECT_EQ(channels[0].last_seen_id, 1);
  EXPECT_EQ(channels[1].last_seen_id, 5);
}

// The batch is sent twice. 42 appears twice per batch but is stored once, 43 comes from another
// user, and a null reply_to is ignored. Since every id is at or below 50, nothing is queued.
TEST_F(SessionEvents, OwnRepliesMarkWhatTheyAnsweredOnce) {
  session.self_id = 1;
  channels = {{"g", 50}};
  const std::string batch =
      R"({"channelCode":"g","messages":[{"id":10,"user_id":1,"reply_to":42},{"id":11,"user_id":2,"reply_to":43},)"
      R"({"id":12,"user_id":1,"reply_to":null},{"id":13,"user_id":1,"reply_to":42}]})";
  message_history(batch);
  message_history(batch);
  EXPECT_EQ(session.answered_ids, std::vector<int64_t>{42}) << "older messages count too, once";
  EXPECT_TRUE(session.intake_queue.empty());
}

// With 400 ids already stored, adding 1000 drops the oldest one, 1, and keeps the size at the cap.
TEST_F(SessionEvents, OwnReplyAddKeepsTheListAtItsCap) {
  session.self_id = 1;
  for (int64_t id = 1; id <= 400; ++id) session.answered_ids.push_back(id);
  channels = {{"g", 9}};
  message_history(R"({"channelCode":"g","messages":[{"id":1,"user_id":1,"reply_to":1000}]})");
  ASSERT_EQ(session.answered_ids.size(), 400u);
  EXPECT_EQ(session.answered_ids.front(), 2);
  EXPECT_EQ(session.answered_ids.back(), 1000);
}

}  // namespace
}  // namespace skarvel
