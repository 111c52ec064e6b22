/*
 * Measures the reply latency of the least a chat bot does. one_request_bot_latencies forks a child
 * that runs run_bot, which logs in over a socket.io link and, for each new-message event from the
 * speaker, asks the model once through ask_model and emits the answer as a reply. The child writes
 * one byte to a pipe for each reply it sends. The parent waits until the server's control endpoint
 * shows a client, then injects messages one at a time, each only after that byte and the server's
 * reply time for the last. It always ends the child with SIGTERM and reaps it.
 */
#include "bench/one_request_bot.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "bench/chat_rig.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/socketio_client.h"
#include "testing/fake_model.h"

namespace bench_rig {
namespace {

using platform::JsonValue;

// The model's answer to the message, "ok" when it gave none.
std::string ask_model(const std::string& model_chat_url, const std::string& message) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = model_chat_url;
  request.header_lines = "Content-Type: application/json\r\n";
  request.body = R"({"messages":[{"role":"user","content":)" + vesk_testing::json_quoted(message) +
                 R"(}],"max_tokens":64})";
  const platform::HttpResponse response = platform::http_request(request);
  const std::optional<JsonValue> root = platform::json_parse(response.body);
  // A body that is not JSON, or has no choices or an empty list of them, falls back to "ok", so
  // the bot always has something to send.
  const JsonValue* choices = root ? platform::json_member(*root, "choices") : nullptr;
  if (choices == nullptr || choices->items.empty()) return "ok";
  const JsonValue* message_value = platform::json_member(choices->items[0], "message");
  const std::optional<std::string> content =
      message_value ? platform::json_string_member(*message_value, "content") : std::nullopt;
  return content && !content->empty() ? *content : "ok";
}

// Answers a new message of the speaker; true when it sent a reply.
bool answer(platform::SioLink& link, const std::string& model_chat_url, const std::string& payload) {
  const std::optional<JsonValue> root = platform::json_parse(payload);
  // The payload is a JSON array whose first item is the event; an unparsable payload or an empty
  // array sends nothing.
  if (!root || root->items.empty()) return false;
  const JsonValue& event = root->items[0];
  const JsonValue* message = platform::json_member(event, "message");
  // Messages by anyone but kSpeakerId, or without a user_id (read as -1), are skipped.
  if (message == nullptr || platform::json_int_member(*message, "user_id").value_or(-1) != kSpeakerId) return false;
  const std::string code = platform::json_string_member(event, "channelCode").value_or("");
  const int64_t id = platform::json_int_member(*message, "id").value_or(0);
  const std::string reply = ask_model(model_chat_url, platform::json_string_member(*message, "content").value_or(""));
  // replyTo carries the message's id, the same id the parent later hands to await_reply_time.
  const bool sent = platform::sio_emit(link, "send-message",
                                       R"({"code":)" + vesk_testing::json_quoted(code) + R"(,"content":)" +
                                           vesk_testing::json_quoted(reply) + R"(,"replyTo":)" +
                                           std::to_string(id) + "}");
  (void)platform::sio_poll(link);  // out at once
  return sent;
}

// Blocks at most `millis` for the link's socket, and not at all when the link already reports
// ready; a negative fd polls no descriptor, so the call just sleeps for the timeout.
void wait_on(const platform::SioLink& link, int millis) {
  const platform::IdleWatch watch = platform::sio_watch(link);
  pollfd fd{watch.fd, watch.events, 0};
  ::poll(&fd, watch.fd >= 0 ? 1 : 0, watch.ready ? 0 : millis);
}

// The child: answers `count` messages, telling the parent of each reply by one
// byte on `told`.
[[noreturn]] void run_bot(const std::string& raror_url, const std::string& model_chat_url, int count, int told) {
  platform::SioLink link =
      platform::sio_connect(raror_url, R"({"token":"test-token"})", "Origin: " + raror_url + "\r\n");
  int replies = 0;
  std::string name;
  std::string payload;
  while (replies < count) {
    // A lost link ends the child with status 3 and a failed pipe write with 4; the parent then
    // gets no byte and gives up.
    if (platform::sio_lost(platform::sio_poll(link))) ::_exit(3);
    // Drains every queued event before waiting again, so several replies can be counted in one
    // pass.
    while (platform::sio_take_event(link, name, payload) != platform::sio_no_event) {
      if (name != "new-message" || !answer(link, model_chat_url, payload)) continue;
      ++replies;
      if (::write(told, "r", 1) != 1) ::_exit(4);
    }
    wait_on(link, 50);
  }
  // Ten more polls with 10 ms waits, about 100 ms in all, let the last reply leave before _exit
  // drops the link.
  for (int i = 0; i < 10; ++i) {  // the last frames out before the link goes
    (void)platform::sio_poll(link);
    wait_on(link, 10);
  }
  ::_exit(0);
}

// An answer that is not JSON, or lacks count, counts as not connected.
bool connected(const vesk_testing::NodeServer& server) {
  const std::optional<JsonValue> clients =
      platform::json_parse(vesk_testing::control_call(server, "GET", "/_control/clients"));
  return clients && platform::json_int_member(*clients, "count").value_or(0) > 0;
}

// True only when a byte arrives within limit_s (60 gives 60000 ms); a closed pipe makes read
// return 0, which is false.
bool await_byte(int fd, double limit_s) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(limit_s * 1000)) != 1) return false;
  char byte = 0;
  return ::read(fd, &byte, 1) == 1;
}

}  // namespace

std::optional<std::vector<double>> one_request_bot_latencies(const vesk_testing::NodeServer& server,
                                                             const std::string& model_chat_url, int first,
                                                             int count, std::string& why) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    why = "no pipe for the bot";
    return std::nullopt;
  }
  // When fork fails (bot < 0), the parent skips the wait and reports that the bot did not connect.
  const pid_t bot = ::fork();
  if (bot == 0) {
    ::close(pipe_fds[0]);
    run_bot(server.url(), model_chat_url, count, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  std::optional<std::vector<double>> latencies;
  // Polls every 20 ms for up to 30 s.
  const double give_up = platform::mono_seconds() + 30;
  while (bot > 0 && !connected(server) && platform::mono_seconds() < give_up) ::usleep(20000);
  if (bot <= 0 || !connected(server)) {
    why = "the bot did not connect";
  } else {
    latencies.emplace();
    for (int i = first; i < first + count; ++i) {
      // Ids run from 1000 + first: first 0 and count 50 give 1000 to 1049 in channels c0 to c49.
      const int64_t id = 1000 + i;
      const std::optional<double> sent_at = inject_message(server, "c" + std::to_string(i), id, "how are you?");
      // Both a successful injection and the child's byte are needed before the server is asked for
      // the reply time.
      const bool replied = sent_at && await_byte(pipe_fds[0], 60);
      const std::optional<double> replied_at =
          replied ? await_reply_time(server, id, [] { ::usleep(2000); }) : std::nullopt;
      if (!replied_at) {
        why = "the bot did not answer message " + std::to_string(id);
        latencies.reset();
        break;
      }
      latencies->push_back(*replied_at - *sent_at);
      ::usleep(10000);  // its echo comes back, as for the agent
    }
  }
  ::close(pipe_fds[0]);
  // The child is killed even after success, since it may still be in its drain loop.
  if (bot > 0) {
    ::kill(bot, SIGTERM);
    ::waitpid(bot, nullptr, 0);
  }
  return latencies;
}

}  // namespace bench_rig
