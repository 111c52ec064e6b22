/*
 * Runs the Socket.IO link through end-to-end tests against two kinds of peer: a Node test server
 * driven over its /_control HTTP routes, and a RawLinkPeer the test steps by hand to send exact
 * Engine.IO and Socket.IO texts. Helpers poll the link in short sleeps, bounded by patience_s,
 * until a condition holds; each test judges only by what the link's public calls and the server's
 * control routes report. Tests that must pin time install a ClockSeam reading hand_clock_s and
 * remove it before any ASSERT. The TLS fixture reloads the trust anchors from the environment
 * around each test.
 */
#include "platform/socketio_client.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/idle.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/tls_trust.h"
#include "testing/raw_link_peer.h"
#include "testing/test_server.h"

namespace platform {
namespace {

using vesk_testing::control_call;
using vesk_testing::NodeServer;
using vesk_testing::patience_s;
using vesk_testing::RawLinkPeer;
using vesk_testing::ScopedEnv;
using vesk_testing::source_path;

// Auth payload for links that should be accepted; connect tests check the server's first packet is
// "40" followed by exactly this text.
constexpr const char* good_auth = R"({"token":"test-token"})";

// Splits milliseconds into whole seconds and the nanosecond rest, e.g. 1500 ms gives {1,
// 500000000}; a signal cutting the sleep short only makes the caller's loop poll sooner.
void pause_ms(long ms) {
  timespec span{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&span, nullptr);
}

std::string fake_raror() { return source_path("testing/fake_raror.js"); }

// Header line in the form sio_connect wants, ended by CR LF; ConnectSendsAuthPacketAndHeaderLines
// checks the server sees this origin.
std::string origin_line(const NodeServer& server) { return "Origin: " + server.url() + "\r\n"; }

struct Event {
  std::string name;
  std::string payload;
};

// Polls the link until an event of that name arrives; the events before it
// are kept in `before`. Nothing when the time runs out or the link is lost.
std::optional<std::string> await_event(SioLink& link, std::string_view name, std::vector<Event>* before = nullptr) {
  // Status is read before the queue is drained, so events queued by the same poll that lost the
  // link are still looked at before nullopt is given.
  const double end = mono_seconds() + patience_s;
  while (mono_seconds() < end) {
    const int status = sio_poll(link);
    Event event;
    // Events with other names are kept in `before` only when the caller asked; otherwise they are
    // taken and thrown away, so a later await never sees them.
    while (sio_take_event(link, event.name, event.payload) != sio_no_event) {
      if (event.name == name) return event.payload;
      if (before != nullptr) before->push_back(event);
    }
    if (status == sio_failed || status == sio_closed) return std::nullopt;
    pause_ms(5);
  }
  return std::nullopt;
}

// Polls until the link is lost; gives the last status seen.
int poll_until_lost(SioLink& link) {
  // Polls at once before the first pause, so a link already lost gives its status without
  // sleeping.
  const double end = mono_seconds() + patience_s;
  int status = sio_poll(link);
  while (status != sio_failed && status != sio_closed && mono_seconds() < end) {
    pause_ms(5);
    status = sio_poll(link);
  }
  return status;
}

// Polls a new link until it is no longer connecting; gives its status.
int await_open(SioLink& link) {
  const double end = mono_seconds() + patience_s;
  int status = sio_poll(link);
  // Stops on any status but connecting: open, failed or closed all end the wait, and the caller
  // checks which.
  while (status == sio_connecting && mono_seconds() < end) {
    pause_ms(5);
    status = sio_poll(link);
  }
  return status;
}

// Steps the raw peer and polls the link until `done` holds; false when the
// time ran out first.
bool drive(RawLinkPeer& peer, SioLink& link, const std::function<bool()>& done) {
  // Bound on real time, checked after `done`, so a condition met on the last round still counts as
  // success.
  const double end = mono_seconds() + patience_s;
  for (;;) {
    // The peer steps before the link polls, so what the peer just sent can be read in the same
    // round.
    peer.step();
    (void)sio_poll(link);
    if (done()) return true;
    if (mono_seconds() > end) return false;
    pause_ms(2);
  }
}

bool has_received(const RawLinkPeer& peer, std::string_view prefix) {
  // Prefix match: "40" also matches "40{...}", and "3" matches any pong whatever data it echoes.
  for (const std::string& text : peer.received()) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// Opens a link to the raw peer with the test's own Engine.IO open packet.
bool open_raw_link(RawLinkPeer& peer, SioLink& link, const std::string& open_text) {
  // Empty header lines: the raw peer does not check an Origin.
  link = sio_connect(peer.url(), good_auth, "");
  // Handshake in order: the Engine.IO open packet is sent (retried until peer.send reports
  // success), the link must answer with its "40" connect packet, the peer sends a Socket.IO
  // connect, and the link must then leave connecting for open; false when any step runs out of
  // time or the link ends failed or closed.
  return drive(peer, link, [&] { return peer.send(open_text); }) &&
         drive(peer, link, [&] { return has_received(peer, "40"); }) && peer.send(R"(40{"sid":"s"})") &&
         drive(peer, link, [&] { return sio_status(link) != sio_connecting; }) && sio_status(link) == sio_open;
}

JsonValue control_json(const NodeServer& server, const std::string& path) {
  // A failed call or unparsable reply gives an empty value, so callers see no items rather than an
  // error.
  return json_parse(control_call(server, "GET", path)).value_or(JsonValue{});
}

// Texts of the packets the server received, in order.
std::vector<std::string> packets_received(const NodeServer& server) {
  std::vector<std::string> texts;
  for (const JsonValue& p : control_json(server, "/_control/packets").items) {
    if (const auto text = json_string_member(p, "text")) texts.push_back(*text);
  }
  return texts;
}

int64_t clients(const NodeServer& server) {
  // -1 when the control reply carries no count, which no test expects from a running server.
  return json_int_member(control_json(server, "/_control/clients"), "count").value_or(-1);
}

// A link to the server, polled until it is open (or lost).
SioLink connect_to(const NodeServer& server, const std::string& auth = good_auth) {
  // The link is returned even if it never opened; tests check the status or error themselves.
  SioLink link = sio_connect(server.url(), auth, origin_line(server));
  (void)await_open(link);
  return link;
}

TEST(SocketIoEndpoint, DerivedFromTheServerUrl) {
  struct Row {
    const char* url;
    const char* endpoint;
  };
  const Row rows[] = {
      {"http://127.0.0.1:8807", "ws://127.0.0.1:8807/socket.io/?EIO=4&transport=websocket"},
      {"https://chat.example/", "wss://chat.example/socket.io/?EIO=4&transport=websocket"},
      {"http://h/base///", "ws://h/base/socket.io/?EIO=4&transport=websocket"},
      {"ws://h:1", "ws://h:1/socket.io/?EIO=4&transport=websocket"},
      {"HTTP://h", "HTTP://h/socket.io/?EIO=4&transport=websocket"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(sio_endpoint(row.url), row.endpoint);
  }
}

TEST(SocketIoLink, ConnectSendsAuthPacketAndHeaderLines) {
  NodeServer server(fake_raror());
  ASSERT_TRUE(server.ok());
  const std::string headers = origin_line(server) + "X-Probe: one two\r\n";
  SioLink link = sio_connect(server.url(), good_auth, headers);
  ASSERT_EQ(await_open(link), sio_open) << sio_last_error(link);

  const std::optional<std::string> info = await_event(link, "session-info");
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, R"([{"id":1,"username":"nevo","is_bot":true}])");

  const std::vector<std::string> packets = packets_received(server);
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets[0], std::string("40") + good_auth);

  const JsonValue upgrades = control_json(server, "/_control/upgrades");
  ASSERT_EQ(upgrades.items.size(), 1u);
  EXPECT_EQ(json_string_member(upgrades.items[0], "origin").value_or(""), server.url());
  const JsonValue* raw = json_member(upgrades.items[0], "headers");
  ASSERT_NE(raw, nullptr);
  bool probe = false;
  // The recorded headers are a flat list of name, value, name, value; stepping by two with i + 1 <
  // size reads only whole pairs.
  for (std::size_t i = 0; i + 1 < raw->items.size(); i += 2) {
    probe = probe || (raw->items[i].text == "X-Probe" && raw->items[i + 1].text == "one two");
  }
  EXPECT_TRUE(probe);
  EXPECT_EQ(sio_last_error(link), "");
}

TEST(SocketIoLink, RefusalEndsTheLinkWithItsMessageAndNeverTheToken) {
  NodeServer server(fake_raror());
  ASSERT_TRUE(server.ok());
  struct Row {
    const char* label;
    const char* auth;
    const char* refusal;  // the script's refusal value, as JSON
    const char* error;
  };
  // Traces of hide_secrets for the token "t": in "invalid token" every t sits between word bytes
  // and stays, while in "'t'" the apostrophes bound it and the closing t after ": " ends the text,
  // so both become "***".
  const Row rows[] = {
      {"server's message", R"({"token":"wrong-secret-77"})", R"("invalid token")", "invalid token"},
      {"no message", R"({"token":"wrong-secret-77"})", "null", "connection refused"},
      {"message quoting the token", R"({"token":"wrong-secret-77"})", R"("token wrong-secret-77 is unknown")",
       "token *** is unknown"},
      // A one-letter token is hidden where it stands, not in every word.
      {"one-letter token, not quoted", R"({"token":"t"})", R"("invalid token")", "invalid token"},
      {"one-letter token, quoted", R"({"token":"t"})", R"("token 't' is not valid: t")",
       "token '***' is not valid: ***"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row first sets the fake server's refusal for the next connect, as a JSON value; "null"
    // makes it refuse without a message.
    ASSERT_NE(control_call(server, "POST", "/_control/script", std::string(R"({"refusal":)") + row.refusal + "}"), "");
    SioLink link = connect_to(server, row.auth);
    const int status = poll_until_lost(link);
    EXPECT_EQ(status, sio_failed);
    EXPECT_EQ(sio_last_error(link), row.error);
    // After the failure emits must be refused, as only an open link sends.
    EXPECT_FALSE(sio_emit(link, "get-channels", ""));
  }
}

TEST(SocketIoLink, ServerEndingTheLinkIsSeenByPoll) {
  NodeServer server(fake_raror());
  ASSERT_TRUE(server.ok());
  struct Row {
    const char* how;
    int status;
  };
  // A Socket.IO disconnect and an Engine.IO close both end as closed, while a reset connection
  // surfaces as a WebSocket failure and so as failed.
  const Row rows[] = {
      {"disconnect", sio_closed},  // Socket.IO disconnect packet
      {"close", sio_closed},       // Engine.IO close: a WebSocket close frame
      {"destroy", sio_failed},     // the connection reset
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    SioLink link = connect_to(server);
    ASSERT_TRUE(await_event(link, "session-info"));
    ASSERT_NE(control_call(server, "POST", "/_control/drop", std::string(R"({"how":")") + row.how + "\"}"), "");
    EXPECT_EQ(poll_until_lost(link), row.status);
    EXPECT_NE(sio_last_error(link), "");
    // A second poll after the loss must give the same status, since failed and closed are final.
    EXPECT_EQ(sio_poll(link), row.status);  // final
    EXPECT_FALSE(sio_emit(link, "typing", R"({"code":"general"})"));
  }
}

TEST(SocketIoLink, StoppedServerFailsTheLink) {
  // Short ping times so the silence limit is 400 + 300 = 700 ms and the test ends quickly.
  NodeServer server(fake_raror(), {"--ping-interval", "400", "--ping-timeout", "300"});
  ASSERT_TRUE(server.ok());
  SioLink link = connect_to(server);
  ASSERT_TRUE(await_event(link, "session-info"));
  server.pause();
  const int status = poll_until_lost(link);
  // Resumed before the expectations so the server process is never left paused when the test goes
  // on.
  server.resume();
  EXPECT_EQ(status, sio_failed);
  EXPECT_EQ(sio_last_error(link), "server stopped answering");
}

// Time the seam reports to the link; tests move it by hand so limits are crossed exactly when they
// choose.
double hand_clock_s = 0;
double hand_clock() { return hand_clock_s; }

TEST(SocketIoLink, SilenceFailsTheLinkOnlyPastPingIntervalPlusTimeout) {
  RawLinkPeer peer;
  ASSERT_TRUE(peer.ok());
  SioLink link;
  // Open packet with pingInterval 400 and pingTimeout 300, so the link's silence limit is 0.7 s.
  ASSERT_TRUE(open_raw_link(peer, link, R"(0{"sid":"a","pingInterval":400,"pingTimeout":300})"));
  // The link's clock stands still unless the test moves it; the wait for the
  // pong runs on the real one.
  hand_clock_s = mono_seconds();
  const ClockSeam seam{hand_clock, nullptr, nullptr};
  // Installed only after the link is open, so the connect ran on the real clock.
  set_clock_seam(&seam);
  // A bare "2" is an Engine.IO ping with no data; the link must answer "3".
  ASSERT_TRUE(peer.send("2"));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience_s);
  while (!has_received(peer, "3") && std::chrono::steady_clock::now() < give_up) {
    peer.step();
    (void)sio_poll(link);
    pause_ms(2);
  }
  const bool ponged = has_received(peer, "3");
  // The hand clock has not moved since the seam went in, so the ping's arrival was recorded at
  // exactly this value.
  const double last_input = hand_clock_s;  // the ping came in at this time
  // 0.65 s of silence is under the 0.7 s limit, and the next step of 0.75 s is past it.
  hand_clock_s = last_input + 0.65;
  const int before_the_limit = sio_poll(link);
  hand_clock_s = last_input + 0.75;
  const int past_the_limit = sio_poll(link);
  // Removed before any ASSERT so a failed assertion never leaves the seam pointing at a local.
  set_clock_seam(nullptr);
  ASSERT_TRUE(ponged);
  EXPECT_EQ(before_the_limit, sio_open) << sio_last_error(link);
  EXPECT_EQ(past_the_limit, sio_failed);
  EXPECT_EQ(sio_last_error(link), "server stopped answering");
}

TEST(SocketIoLink, IdleHookKeepsTheLinkThroughALongHttpWait) {
  // Silence limit of 1.5 s, well under the 5 s the slow HTTP route takes, so the link survives
  // only if the idle hook keeps answering pings.
  NodeServer server(fake_raror(), {"--ping-interval", "1000", "--ping-timeout", "500"});
  NodeServer web(source_path("testing/http_server.js"));
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(web.ok());
  ASSERT_NE(control_call(web, "POST", "/_control/route", R"({"path":"/slow","delay_ms":5000,"body":"late"})"), "");
  SioLink link = connect_to(server);
  ASSERT_EQ(sio_status(link), sio_open);

  // Records any lost status seen inside the hook; the hook cannot fail the test itself.
  int worst = sio_open;
  // As the agent has it: the wait polls the link's socket beside libcurl's.
  set_idle_hook(
      [&] {
        const int status = sio_poll(link);
        if (status == sio_failed || status == sio_closed) worst = status;
      },
      [&] { return sio_watch(link); });
  HttpRequest request;
  request.url = web.url() + "/slow";
  request.deadline_ms = 20000;
  const HttpResponse response = http_request(request);
  // Hook cleared before the link goes out of scope, since it captures the link by reference.
  set_idle_hook({});

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "late");
  EXPECT_EQ(worst, sio_open) << sio_last_error(link);
  EXPECT_EQ(sio_poll(link), sio_open);
  EXPECT_EQ(clients(server), 1);
  int pongs = 0;
  for (const std::string& p : packets_received(server)) pongs += p == "3" ? 1 : 0;
  // With a 1 s ping interval over a 5 s wait, at least three pongs show the hook answered pings
  // during the wait and not only after it.
  EXPECT_GE(pongs, 3);
  // The hook only polled: the event that came first is still waiting.
  std::string name;
  std::string payload;
  // connect_to only polled until open and never took events, so session-info is still first in the
  // queue.
  ASSERT_EQ(sio_take_event(link, name, payload), 0);
  EXPECT_EQ(name, "session-info");
}

TEST(SocketIoLink, LargeAndFragmentedEventsArriveWhole) {
  NodeServer server(fake_raror());
  ASSERT_TRUE(server.ok());
  SioLink link = connect_to(server);
  ASSERT_TRUE(await_event(link, "session-info"));

  // 204800 bytes with a 'y' every 1000 bytes, so a lost or reordered piece would change the text
  // the comparison sees.
  std::string content(200 * 1024, 'x');
  for (std::size_t i = 0; i < content.size(); i += 1000) content[i] = 'y';
  ASSERT_NE(control_call(server, "POST", "/_control/new-message",
                         R"({"channelCode":"general","message":{"id":5,"user_id":2,"content":")" + content + "\"}}"),
            "");
  const std::optional<std::string> big = await_event(link, "new-message");
  ASSERT_TRUE(big);
  const std::optional<JsonValue> parsed = json_parse(*big);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->items.size(), 1u);
  const JsonValue* message = json_member(parsed->items[0], "message");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(json_string_member(*message, "content").value_or(""), content);

  // Seven fragments with a WebSocket ping between each two.
  const std::string object =
      R"({"channelCode":"general","message":{"id":6,"content":")" + content.substr(0, 90000) + "\"}}";
  std::string body = R"({"fragments":7,"ping_between":true,"frame":")";
  json_escape_full(R"(42["new-message",)" + object + "]", body);
  body += "\"}";
  ASSERT_NE(control_call(server, "POST", "/_control/raw", body), "");
  const std::optional<std::string> fragmented = await_event(link, "new-message");
  ASSERT_TRUE(fragmented);
  // The payload is the event's argument array, here the one object wrapped in brackets.
  EXPECT_EQ(*fragmented, "[" + object + "]");
  EXPECT_EQ(sio_poll(link), sio_open);
}

TEST(SocketIoLink, AFrameOverItsCapIsDroppedWithOneLineAndTheLinkGoesOn) {
  NodeServer server(fake_raror());
  ASSERT_TRUE(server.ok());
  SioLink link = connect_to(server);
  ASSERT_TRUE(await_event(link, "session-info"));

  // 9u << 20 is 9437184 bytes of content, past the 8u << 20 = 8388608 frame cap set at connect.
  const std::string huge(9u << 20, 'x');
  ASSERT_NE(control_call(server, "POST", "/_control/new-message",
                         R"({"channelCode":"general","message":{"id":7,"content":")" + huge + "\"}}"),
            "");
  // A small message sent after the huge one proves the link reads on past the dropped frame.
  ASSERT_NE(control_call(server, "POST", "/_control/new-message",
                         R"({"channelCode":"general","message":{"id":8,"content":"small"}})"),
            "");
  testing::internal::CaptureStdout();
  const std::optional<std::string> next = await_event(link, "new-message");
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(next) << sio_last_error(link);
  EXPECT_NE(next->find(R"("id":8)"), std::string::npos) << *next;
  // One line; the frame is the content with its event around it.
  EXPECT_TRUE(log.starts_with("websocket: dropped a message of 94372")) << log;
  EXPECT_TRUE(log.ends_with(" bytes over the cap of 8388608 bytes from the server\n")) << log;
  // Exactly one log line for the whole dropped frame.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_EQ(sio_poll(link), sio_open);
}

TEST(SocketIoLink, EventsComeInOrderAndBadFramesAreDropped) {
  NodeServer server(fake_raror());
  ASSERT_TRUE(server.ok());
  SioLink link = connect_to(server);
  ASSERT_TRUE(await_event(link, "session-info"));
  // Each frame sent raw: first, third, lone and last should arrive; the control-byte name, bad
  // JSON, 1e400, the \q escape and the deep nesting are refused; /other is dropped for its
  // namespace.
  const char* frames[] = {
      R"(42["first",1])",
      R"(42["bad\u0001name",2])",   // name with a control byte
      R"(42["second",{bad])",       // arguments that do not parse
      R"(42/other,["elsewhere"])",  // another namespace
      R"(42["third",[3],"x"])",
      R"(42["lone",{"text":"\ud800"}])",  // a lone surrogate escape reads as U+FFFD
      R"(42["huge",1e400])",              // a number out of range
      R"(42["new-message",{"channelCode":"general","message":{"id": 61,"content":"\q"}}])",  // a broken escape
      R"(42["last"])",
  };
  // 1100 levels of brackets, past the JSON reader's depth.
  std::string deep = R"(42["deep",)" + std::string(1100, '[') + std::string(1100, ']') + "]";
  std::vector<std::string> texts(std::begin(frames), std::end(frames));
  // Put before "last", so every refused frame has come in by the time "last" is seen.
  texts.insert(texts.end() - 1, deep);  // nesting past the reader's depth
  for (const std::string& frame : texts) {
    std::string body = R"({"frame":")";
    json_escape_full(frame, body);
    body += "\"}";
    ASSERT_NE(control_call(server, "POST", "/_control/raw", body), "");
  }
  std::vector<Event> before;
  ASSERT_TRUE(await_event(link, "last", &before));
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0].name, "first");
  EXPECT_EQ(before[0].payload, "[1]");
  EXPECT_EQ(before[1].name, "third");
  EXPECT_EQ(before[1].payload, R"([[3],"x"])");
  EXPECT_EQ(before[2].name, "lone");
  EXPECT_EQ(before[2].payload, "[{\"text\":\"\xEF\xBF\xBD\"}]");
  EXPECT_EQ(sio_poll(link), sio_open);
  // Each frame dropped for what it holds is counted once, with its name and
  // message id where it shows them; another namespace is none of the link's
  // business.
  std::vector<std::string> notes;
  // Five refused, in arrival order; the control-byte name gives an empty note, the broken escape
  // note carries the message id 61, and the other-namespace frame is not counted.
  EXPECT_EQ(sio_take_refused_events(link, notes), 5);
  EXPECT_EQ(notes, (std::vector<std::string>{"", "second", "huge", "new-message, message 61", "deep"}));
  // The count and notes reset on taking: a second call gives 0 and an empty list.
  EXPECT_EQ(sio_take_refused_events(link, notes), 0);
  EXPECT_TRUE(notes.empty());
}

TEST(SocketIoLink, EmittedFramesReachTheServer) {
  NodeServer server(fake_raror());
  ASSERT_TRUE(server.ok());
  SioLink link = connect_to(server);
  ASSERT_TRUE(await_event(link, "session-info"));

  EXPECT_TRUE(sio_emit(link, "get-channels", ""));
  const std::optional<std::string> channels = await_event(link, "channels-list");
  ASSERT_TRUE(channels);
  EXPECT_EQ(*channels, R"([[{"code":"general","name":"general","is_forum":false}]])");

  // Ill-formed UTF-8 would make the server drop the link: it goes out as U+FFFD.
  EXPECT_TRUE(sio_emit_raw(link, "42[\"send-message\",{\"code\":\"general\",\"content\":\"hi \xff\"}]"));
  const std::optional<std::string> echo = await_event(link, "new-message");
  ASSERT_TRUE(echo);
  EXPECT_NE(echo->find("\"content\":\"hi \xEF\xBF\xBD\""), std::string::npos) << *echo;

  // Acknowledgement numbers start at 0 on a new link and grow by one per sent emit.
  const int64_t first = sio_emit_with_ack(link, "bot-interaction", R"({"messageId":5,"customId":"b1"})");
  const int64_t second = sio_emit_with_ack(link, "bot-interaction", R"({"messageId":5,"customId":"b2"})");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  std::string ack;
  const double end = mono_seconds() + patience_s;
  // Waits for the second answer; the first is then expected to have come already and is taken
  // after.
  while (!sio_take_ack(link, second, ack) && mono_seconds() < end) {
    sio_poll(link);
    pause_ms(5);
  }
  EXPECT_EQ(ack, R"([{"ok":true}])");
  EXPECT_TRUE(sio_take_ack(link, first, ack));
  // Taking an answer removes it, so a second take of the same number fails.
  EXPECT_FALSE(sio_take_ack(link, first, ack));

  // Over the server's message limit: refused, and the link stays.
  EXPECT_FALSE(sio_emit(link, "send-message", "\"" + std::string(1500000, 'z') + "\""));
  EXPECT_TRUE(sio_emit(link, "typing", R"({"code":"general"})"));
  // Refused because it does not start with "4"; nothing goes out.
  EXPECT_FALSE(sio_emit_raw(link, "2"));  // not a Socket.IO packet

  // The typing event is the last the server takes in: once it is there,
  // nothing refused came before it.
  const std::vector<std::string> expected = {"get-channels", "send-message", "bot-interaction", "bot-interaction",
                                             "typing"};
  std::vector<std::string> names;
  const double typing_by = mono_seconds() + patience_s;
  while (mono_seconds() < typing_by && (names.empty() || names.back() != "typing")) {
    EXPECT_EQ(sio_poll(link), sio_open) << sio_last_error(link);
    pause_ms(5);
    // The server's event list is read again whole each round, so only the latest snapshot is
    // compared.
    names.clear();
    for (const JsonValue& e : control_json(server, "/_control/events").items) {
      names.push_back(json_string_member(e, "event").value_or(""));
    }
  }
  EXPECT_EQ(names, expected);
}

TEST(SocketIoLink, CloseEndsTheSessionAtTheServer) {
  NodeServer server(fake_raror());
  ASSERT_TRUE(server.ok());
  SioLink link = connect_to(server);
  ASSERT_TRUE(await_event(link, "session-info"));
  EXPECT_EQ(clients(server), 1);
  sio_close(link);
  // sio_close leaves an open link failed, and polling keeps it so.
  EXPECT_EQ(sio_poll(link), sio_failed);
  EXPECT_FALSE(sio_emit(link, "get-channels", ""));
  const double end = mono_seconds() + patience_s;
  while (clients(server) != 0 && mono_seconds() < end) pause_ms(20);
  EXPECT_EQ(clients(server), 0);

  // A default-made link never connected: it polls as failed with "not connected".
  SioLink never;
  EXPECT_EQ(sio_poll(never), sio_failed);
  EXPECT_EQ(sio_last_error(never), "not connected");
}

TEST(SocketIoLink, ConnectFailuresShowAtPoll) {
  NodeServer web(source_path("testing/http_server.js"));
  ASSERT_TRUE(web.ok());
  // A plain HTTP server answers the upgrade with 404, which the link reports in its error text.
  SioLink no_upgrade = sio_connect(web.url(), good_auth, "");
  EXPECT_EQ(poll_until_lost(no_upgrade), sio_failed);
  EXPECT_EQ(sio_last_error(no_upgrade), "upgrade refused (HTTP 404)");

  const int port = web.port;
  // Stopping the server frees its port, so the next connect finds nobody listening.
  web.stop();
  SioLink nobody = sio_connect("http://127.0.0.1:" + std::to_string(port), good_auth, "");
  EXPECT_EQ(poll_until_lost(nobody), sio_failed);
  EXPECT_NE(sio_last_error(nobody).find("cannot connect"), std::string::npos) << sio_last_error(nobody);
}

TEST(SocketIoLink, ConnectHoldsNobodyAndASilentServerTimesOut) {
  RawLinkPeer peer;
  ASSERT_TRUE(peer.ok());
  // The peer accepts the TCP connection but sends nothing, so the link can only leave connecting
  // by its own deadline.
  peer.silent = true;  // accepts, and never answers the upgrade
  // The link's clock stands still until the test moves it past the limit, so
  // a busy machine cannot run the limit out before the first look.
  hand_clock_s = mono_seconds();
  const ClockSeam seam{hand_clock, nullptr, nullptr};
  set_clock_seam(&seam);
  // The token is one letter: the library's own words keep theirs.
  SioLink link = sio_connect(peer.url(), R"({"token":"t"})", "", 0.5);
  // Read straight after sio_connect, before any peer step, to show the call does not wait for the
  // server.
  const int at_once = sio_status(link);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience_s);
  while (peer.accepted == 0 && std::chrono::steady_clock::now() < give_up) {
    peer.step();
    (void)sio_poll(link);
    pause_ms(2);
  }
  // Exactly one accepted connection: the link neither retries nor opens a second socket.
  const bool accepted = peer.accepted == 1;
  // Polled on the unmoved clock, so it must still be connecting.
  const int before_the_limit = sio_poll(link);
  hand_clock_s += 0.6;
  const int past_the_limit = sio_poll(link);
  set_clock_seam(nullptr);
  EXPECT_EQ(at_once, sio_connecting) << "the connect came back before the server said anything";
  EXPECT_TRUE(accepted);
  EXPECT_EQ(before_the_limit, sio_connecting) << sio_last_error(link);
  EXPECT_EQ(past_the_limit, sio_failed);
  EXPECT_EQ(sio_last_error(link), "connect timed out");
  EXPECT_EQ(peer.accepted, 1);
  EXPECT_FALSE(sio_was_open(link));
}

TEST(SocketIoLink, ServerPingTimesAreHeldInBoundsBeforeTheyAreAdded) {
  struct Row {
    const char* label;
    const char* open;
    const char* printed;
  };
  // Int64 max for either time is clamped to 300000 ms, five minutes, and logged with the values as
  // received; ordinary times print nothing.
  const Row rows[] = {
      {"the largest interval", R"(0{"sid":"a","pingInterval":9223372036854775807,"pingTimeout":20000})",
       "chat link: the server's ping interval 9223372036854775807 ms and timeout 20000 ms are out of range; "
       "using 300000 ms and 20000 ms\n"},
      {"the largest timeout", R"(0{"sid":"a","pingInterval":25000,"pingTimeout":9223372036854775807})",
       "chat link: the server's ping interval 25000 ms and timeout 9223372036854775807 ms are out of range; "
       "using 25000 ms and 300000 ms\n"},
      {"both", R"(0{"sid":"a","pingInterval":9223372036854775807,"pingTimeout":9223372036854775807})",
       "chat link: the server's ping interval 9223372036854775807 ms and timeout 9223372036854775807 ms are out "
       "of range; using 300000 ms and 300000 ms\n"},
      {"ordinary times", R"(0{"sid":"a","pingInterval":25000,"pingTimeout":20000})", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RawLinkPeer peer;
    ASSERT_TRUE(peer.ok());
    SioLink link;
    ::testing::internal::CaptureStdout();
    const bool opened = open_raw_link(peer, link, row.open);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened) << sio_last_error(link);
    EXPECT_EQ(printed, row.printed);
    // The link lives on: a ping is answered and an event comes through.
    ASSERT_TRUE(peer.send("2") && peer.send(R"(42["after",1])"));
    EXPECT_TRUE(drive(peer, link, [&] { return sio_has_event(link) && has_received(peer, "3"); }));
    EXPECT_EQ(sio_poll(link), sio_open) << sio_last_error(link);
  }
}

TEST(SocketIoLink, AcknowledgementsNobodyAskedForAreDroppedAtOnce) {
  RawLinkPeer peer;
  ASSERT_TRUE(peer.ok());
  SioLink link;
  ASSERT_TRUE(open_raw_link(peer, link, R"(0{"sid":"a","pingInterval":25000,"pingTimeout":20000})"));
  const int64_t asked = sio_emit_with_ack(link, "bot-interaction", R"({"messageId":5})");
  ASSERT_EQ(asked, 0);
  // The emit went out as "420[" with acknowledgement number 0 after the "42".
  ASSERT_TRUE(drive(peer, link, [&] { return has_received(peer, "420["); }));

  ::testing::internal::CaptureStdout();
  const std::string big(200 * 1024, 'a');
  // Two hundred answers of about 200 KB each to numbers never sent: they are dropped as they come,
  // so none of them is held in memory.
  for (int number = 1; number <= 200; ++number) ASSERT_TRUE(peer.send("43" + std::to_string(number) + "[\"" + big + "\"]"));
  // Another namespace is dropped before any acknowledgement handling, with no log line.
  ASSERT_TRUE(peer.send("43/other,0[\"elsewhere\"]"));  // another namespace
  ASSERT_TRUE(peer.send(R"(430[{"ok":true}])"));
  // The first answer to 0 removed it from the asked numbers, so this second answer counts as
  // unasked and is dropped silently.
  ASSERT_TRUE(peer.send(R"(430[{"ok":"again"}])"));  // a second answer to the same number
  ASSERT_TRUE(peer.send(R"(42["done"])"));
  // The closing event shows the link has read everything the peer sent before it.
  const bool through = drive(peer, link, [&] { return peer.all_sent() && sio_has_event(link); });
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(through) << sio_last_error(link);

  std::string payload;
  for (const int64_t number : {1, 7, 200}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(sio_take_ack(link, number, payload)) << "an answer to a number never sent is not kept";
  }
  ASSERT_TRUE(sio_take_ack(link, asked, payload));
  EXPECT_EQ(payload, R"([{"ok":true}])");
  EXPECT_FALSE(sio_take_ack(link, asked, payload));
  // One line only, naming number 1, the first unasked answer; the others, including the second
  // answer to 0, add nothing.
  EXPECT_EQ(printed, "chat link: dropped an acknowledgement nobody asked for (number 1); later ones are dropped silently\n");
  EXPECT_EQ(sio_poll(link), sio_open) << sio_last_error(link);
}

// An answer is read as an event is, a lone surrogate escape as U+FFFD; one
// that cannot be read is told with its number, never dropped in silence.
TEST(SocketIoLink, AcknowledgementsItCannotReadAreToldOfByNumber) {
  RawLinkPeer peer;
  ASSERT_TRUE(peer.ok());
  SioLink link;
  ASSERT_TRUE(open_raw_link(peer, link, R"(0{"sid":"a","pingInterval":25000,"pingTimeout":20000})"));
  const int64_t read = sio_emit_with_ack(link, "bot-interaction", R"({"messageId":5})");
  const int64_t broken = sio_emit_with_ack(link, "bot-interaction", R"({"messageId":6})");
  // Numbers 0 and 1 were both sent once "421[" shows at the peer.
  ASSERT_TRUE(drive(peer, link, [&] { return has_received(peer, "421["); }));

  ::testing::internal::CaptureStdout();
  // The lone low surrogate escape is read as U+FFFD, so this answer is kept.
  ASSERT_TRUE(peer.send("43" + std::to_string(read) + R"([{"ok":"a\udc80"}])"));
  // \q is a broken escape: this answer is dropped and logged with its number.
  ASSERT_TRUE(peer.send("43" + std::to_string(broken) + R"([{"ok":\q}])"));
  ASSERT_TRUE(peer.send(R"(42["done"])"));
  const bool through = drive(peer, link, [&] { return peer.all_sent() && sio_has_event(link); });
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(through) << sio_last_error(link);

  std::string payload;
  ASSERT_TRUE(sio_take_ack(link, read, payload));
  EXPECT_EQ(payload, "[{\"ok\":\"a\xEF\xBF\xBD\"}]");
  EXPECT_FALSE(sio_take_ack(link, broken, payload));
  EXPECT_EQ(printed, "chat link: dropped the acknowledgement number 1, whose JSON it cannot read\n");
  EXPECT_EQ(sio_poll(link), sio_open) << sio_last_error(link);
}

// A test CA and a server certificate for "localhost" only, made with the
// openssl command; a second CA that signed nothing stands for an untrusted one.
struct TestCertificates {
  // Files live in a temporary directory removed with the object.
  TempDir dir{"sio-tls"};
  bool ok = false;
  std::string ca() const { return dir.path + "/ca.pem"; }
  std::string other_ca() const { return dir.path + "/other-ca.pem"; }
  std::string cert() const { return dir.path + "/server.pem"; }
  std::string key() const { return dir.path + "/server.key"; }

  TestCertificates() {
    // The directory path is shell-quoted before it goes into the command line.
    const std::string d = *shell_quote(dir.path);
    const std::string make_ca =
        " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign";
    // set -e stops at the first failing openssl step so a partial set of files is reported as a
    // failure; the server certificate names only DNS:localhost, which the wrong-host case relies
    // on.
    const std::string command =
        "set -e; cd " + d + "; printf 'subjectAltName=DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > ext.cnf;" +
        " openssl" + make_ca + " -keyout ca.key -out ca.pem -subj /CN=vesk-test-ca;" +
        " openssl" + make_ca + " -keyout other-ca.key -out other-ca.pem -subj /CN=vesk-other-ca;" +
        " openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key"
        " -out server.csr -subj /CN=localhost;"
        " openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        " -extfile ext.cnf -out server.pem";
    ShellOptions options;
    options.merge_stderr = true;
    options.time_limit_s = 60;
    const ShellResult result = run_shell(command, options);
    // ok requires a directory and a zero exit status; otherwise the shell output is attached to
    // the failure.
    ok = !dir.path.empty() && result.status == 0;
    if (!ok) ADD_FAILURE() << result.output;
  }
};

// The trust anchors are settled once per process, and other tests settle
// them too: each of these settles its own, and at the end settles them again
// from the environment it found.
class SocketIoLinkTls : public ::testing::Test {
 protected:
  void TearDown() override {
    // Environment overrides are removed first, so the reload below reads the variables the test
    // started with.
    cert_file.reset();
    no_dir.reset();
    load_trust_anchors({});
  }
  void trust(const std::string& ca_file) {
    // The previous override is released before the new one is made, so its saved value is restored
    // before the new value is set.
    cert_file.reset();
    cert_file.emplace("SSL_CERT_FILE", ca_file.c_str());
    // Anchors reload from SSL_CERT_FILE alone, since SSL_CERT_DIR is unset by no_dir for the whole
    // test.
    ASSERT_TRUE(load_trust_anchors({}));
  }
  // Unsets SSL_CERT_DIR for the test's lifetime so no system directory adds anchors.
  std::optional<ScopedEnv> no_dir{std::in_place, "SSL_CERT_DIR", nullptr};
  std::optional<ScopedEnv> cert_file;
};

TEST_F(SocketIoLinkTls, WssWithTheTestCaWorks) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok);
  NodeServer server(fake_raror(), {"--tls", certs.cert(), certs.key()});
  ASSERT_TRUE(server.ok());
  trust(certs.ca());
  // The host must be localhost, the only name in the server certificate.
  const std::string url = "https://localhost:" + std::to_string(server.port);
  SioLink link = sio_connect(url, good_auth, "Origin: " + url + "\r\n");
  ASSERT_EQ(await_open(link), sio_open) << sio_last_error(link);
  const std::optional<std::string> info = await_event(link, "session-info");
  ASSERT_TRUE(info);
  EXPECT_TRUE(sio_emit(link, "get-channels", ""));
  EXPECT_TRUE(await_event(link, "channels-list"));
}

TEST_F(SocketIoLinkTls, UntrustedCertificateOrWrongHostFails) {
  TestCertificates certs;
  ASSERT_TRUE(certs.ok);
  NodeServer server(fake_raror(), {"--tls", certs.cert(), certs.key()});
  ASSERT_TRUE(server.ok());
  const std::string port = std::to_string(server.port);
  {
    // A CA that signed nothing: the handshake must fail verification.
    trust(certs.other_ca());
    SioLink link = sio_connect("https://localhost:" + port, good_auth, "");
    EXPECT_EQ(poll_until_lost(link), sio_failed);
    EXPECT_NE(sio_last_error(link).find("not trusted"), std::string::npos) << sio_last_error(link);
  }
  {
    // Trusted CA, but the certificate does not name 127.0.0.1.
    trust(certs.ca());
    // Trusted chain, but the certificate names only localhost, so the host check fails for an IP
    // address.
    SioLink link = sio_connect("https://127.0.0.1:" + port, good_auth, "");
    EXPECT_EQ(poll_until_lost(link), sio_failed);
    EXPECT_NE(sio_last_error(link).find("not trusted"), std::string::npos) << sio_last_error(link);
  }
}

}  // namespace
}  // namespace platform
