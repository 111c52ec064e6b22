// The fake Raror server answers from its scripted store as the chat tests
// expect; driven through our own Socket.IO client.

#include <gtest/gtest.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/socketio_client.h"
#include "testing/test_server.h"

namespace vesk_testing {
namespace {

using platform::JsonValue;

// Polls the link until an event with this name arrives and returns its payload; it gives up with
// nothing after patience_s seconds or once the link has failed or closed, and events of other
// names taken meanwhile are dropped.
std::optional<std::string> await_event(platform::SioLink& link, std::string_view name) {
  const double end = platform::mono_seconds() + patience_s;
  std::string got_name;
  std::string payload;
  while (platform::mono_seconds() < end) {
    const int status = platform::sio_poll(link);
    // Every queued event is drained before the poll status is checked, so an event that arrived
    // with the closing poll is still seen.
    while (platform::sio_take_event(link, got_name, payload) != platform::sio_no_event) {
      if (got_name == name) return payload;
    }
    if (status == platform::sio_failed || status == platform::sio_closed) return std::nullopt;
    // Sleeps 5 ms between polls.
    timespec span{0, 5000000};
    nanosleep(&span, nullptr);
  }
  return std::nullopt;
}

// The ids of the messages of a message-history (or the results of a search-results) payload.
std::vector<int64_t> ids_of(const std::string& payload, std::string_view list) {
  std::vector<int64_t> ids;
  const std::optional<JsonValue> root = platform::json_parse(payload);
  // The payload is an argument array, and the list is read from its first element.
  if (!root || root->items.empty()) return ids;
  const JsonValue* messages = platform::json_member(root->items[0], list);
  if (messages == nullptr) return ids;
  // A message without an integer id shows as -1, so the comparison fails rather than the entry
  // silently vanishing.
  for (const JsonValue& m : messages->items) ids.push_back(platform::json_int_member(m, "id").value_or(-1));
  return ids;
}

TEST(FakeRaror, AnswersHistoryAndSearchFromItsStore) {
  NodeServer server(source_path("testing/fake_raror.js"));
  ASSERT_TRUE(server.ok());
  std::string messages;
  // Scripts nine messages in general, with odd ids from ann and even ids from bo; only id 4
  // contains apple.
  for (int id = 1; id <= 9; ++id) {
    if (id > 1) messages += ',';
    messages += "{\"id\":" + std::to_string(id) + ",\"user_id\":2,\"username\":\"" + (id % 2 ? "ann" : "bo") +
                "\",\"content\":\"note " + std::to_string(id) + (id == 4 ? " apple" : "") + "\"}";
  }
  ASSERT_NE(control_call(server, "POST", "/_control/script", R"({"messages":{"general":[)" + messages + "]}}"), "");
  // Nothing is emitted before session-info confirms the connection.
  platform::SioLink link = platform::sio_connect(server.url(), R"({"token":"test-token"})", "");
  ASSERT_TRUE(await_event(link, "session-info"));

  struct Row {
    const char* query;
    std::vector<int64_t> ids;
  };
  // With ids 1 to 9: after 4 with limit 3 gives the next three, 5 6 7; no cursor gives the latest
  // three, 7 8 9; before 5 with limit 2 gives 3 4 ascending under created and 4 3 under newest; an
  // unscripted channel gives an empty page.
  const Row rows[] = {
      {R"({"code":"general","sort":"created","limit":3,"after":4})", {5, 6, 7}},
      {R"({"code":"general","sort":"created","limit":3})", {7, 8, 9}},
      {R"({"code":"general","sort":"created","limit":2,"before":5})", {3, 4}},
      {R"({"code":"general","sort":"newest","limit":2,"before":5})", {4, 3}},
      {R"({"code":"other","sort":"created","limit":5})", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    ASSERT_TRUE(platform::sio_emit(link, "get-messages", row.query));
    // Each query waits for its own message-history before the next is sent, so a page cannot be
    // matched to the wrong row.
    const std::optional<std::string> page = await_event(link, "message-history");
    ASSERT_TRUE(page);
    EXPECT_EQ(ids_of(*page, "messages"), row.ids);
  }

  // Only id 4 is both from bo and contains apple, so the result shows that the channel, author and
  // text filters are all applied together.
  ASSERT_TRUE(platform::sio_emit(link, "search-messages",
                                 R"({"query":"in:#general from:bo apple","page":1,"sort":"newest","token":"t1"})"));
  const std::optional<std::string> found = await_event(link, "search-results");
  ASSERT_TRUE(found);
  EXPECT_EQ(ids_of(*found, "results"), std::vector<int64_t>{4});
  // The request's token must come back in the results.
  EXPECT_NE(found->find(R"("token":"t1")"), std::string::npos);

  // The expected echo pins id 1000, user nevo marked as a bot, and replyTo returned as reply_to.
  ASSERT_TRUE(platform::sio_emit(link, "send-message", R"({"code":"general","content":"hi","replyTo":9})"));
  const std::optional<std::string> echo = await_event(link, "new-message");
  ASSERT_TRUE(echo);
  EXPECT_EQ(*echo,
            R"([{"channelCode":"general","message":{"id":1000,"user_id":1,"username":"nevo","bot":true,"content":"hi","reply_to":9}}])");
}

TEST(FakeRaror, LoginAnswersAsScriptedAndIsRecorded) {
  NodeServer server(source_path("testing/fake_raror.js"));
  ASSERT_TRUE(server.ok());
  // The login reply is scripted before any request, so the server answers 401 with exactly this
  // body.
  ASSERT_NE(control_call(server, "POST", "/_control/script", R"({"login":{"status":401,"body":"no such user"}})"), "");
  platform::HttpRequest request;
  request.method = "POST";
  request.url = server.url() + "/api/auth/login";
  request.header_lines = "Content-Type: application/json\r\n";
  request.body = R"({"username":"nevo","password":"pw"})";
  const platform::HttpResponse response = platform::http_request(request);
  EXPECT_EQ(response.status, 401);
  EXPECT_EQ(response.body, "no such user");
  // The control endpoint lists the logins it recorded; exactly one must appear, holding the raw
  // request body.
  const std::optional<JsonValue> logins = platform::json_parse(control_call(server, "GET", "/_control/logins"));
  ASSERT_TRUE(logins);
  ASSERT_EQ(logins->items.size(), 1u);
  EXPECT_EQ(platform::json_string_member(logins->items[0], "body").value_or(""), request.body);
}

}  // namespace
}  // namespace vesk_testing
