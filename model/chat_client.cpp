/*
 * Builds chat-completion request bodies for the model server, sends them and reads back the reply
 * text. Each call packs its arguments into a ChatRequest. send_chat hands send_on_slot_count a
 * builder that writes the body for the slot count it is given, plus a sender: either the blocking
 * http_request or polled_answer, which steps a stream under a 127 s limit. Callers then check the
 * answer with message_answered, report a cut reply with note_reply_cut and take the text with
 * chat_reply_content.
 */
#include "model/chat_client.h"

#include <optional>
#include <utility>

#include "env/base/json_escape.h"
#include "model/turn_markers.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/json.h"

namespace model {

namespace {

// 240 s for a whole blocking exchange.
constexpr int64_t kChatDeadlineMs = 240000;
// Checked before each stream step, so the polled call ends after about 127 s plus at most one
// step.
constexpr double kEnvCallLimitSeconds = 127.0;
// libcurl's own limit stays behind the polling loop's, so that the loop is what
// ends a slow answer.
constexpr int64_t kEnvTransferDeadlineMs = 130000;

// The server renders every message into its chat template and reads the
// special-token syntax in the result: a message that held "<|im_start|>"
// would open a turn of its own.
void append_message(std::string& out, std::string_view role, std::string_view content) {
  // The role is written unescaped; the callers here pass only literal role names.
  out += "{\"role\":\"";
  out += role;
  out += "\",\"content\":\"";
  std::string text;
  // The text is changed in a scratch string first, because the escaper appends straight into out.
  break_special_tokens(content, text);
  base::json_escape_lite(text, out);
  out += "\"}";
}

// One request's arguments, as chat_request_body takes them.
struct ChatRequest {
  // Views into the caller's strings, so a ChatRequest must not outlive its arguments.
  std::string_view server_url;
  std::string_view system_text;
  std::string_view user_text;
  std::string_view json_schema;
  std::string_view temperature;
  std::string_view context_text;
  bool enable_thinking = false;
  // Written into the body as given, -1 included.
  int64_t max_tokens = -1;
};

// The body of chat_request_body for a server of that many slots.
void write_chat_body(const ChatRequest& chat, int64_t slots, std::string& out) {
  // Example: texts that need no change, system "S", user "U", temperature "0.2", max_tokens -1,
  // one slot and no schema give
  // {"messages":[{"role":"system","content":"S"},{"role":"user","content":"U"}],"temperature":0.2,"max_tokens":-1,"cache_prompt":true,"chat_template_kwargs":{"enable_thinking":false}}.
  out += "{\"messages\":[";
  append_message(out, "system", chat.system_text);
  // The context goes in as a user turn that the assistant has already answered, placed ahead of
  // the real user turn.
  if (!chat.context_text.empty()) {
    out += ',';
    append_message(out, "user", chat.context_text);
    out += ',';
    append_message(out, "assistant", "Ready.");
  }
  out += ',';
  append_message(out, "user", chat.user_text);
  out += "],\"temperature\":";
  // Copied verbatim, so the caller must pass valid JSON number text.
  out += chat.temperature;
  out += ",\"max_tokens\":";
  out += std::to_string(chat.max_tokens);
  out += ",\"cache_prompt\":true,\"chat_template_kwargs\":{\"enable_thinking\":";
  out += chat.enable_thinking ? "true" : "false";
  out += '}';
  // With one slot, or none reported, id_slot is left out; otherwise chat_slot picks the slot from
  // the URL and the count.
  if (slots > 1) {
    out += ",\"id_slot\":";
    out += std::to_string(chat_slot(chat.server_url, slots));
  }
  if (!chat.json_schema.empty()) {
    // Inserted verbatim; it must already be JSON.
    out += ",\"json_schema\":";
    out += chat.json_schema;
  }
  out += '}';
}

platform::HttpRequest chat_post(std::string_view url, std::string body, int64_t deadline_ms) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::string(url);
  request.header_lines = std::string(kJsonHeaders);
  request.body = std::move(body);
  request.deadline_ms = deadline_ms;
  // Caps the answer body at kMaxModelAnswerBytes.
  request.max_body_bytes = kMaxModelAnswerBytes;
  return request;
}

// The request written for the server's slot count as it stands when it goes
// out.
platform::HttpResponse send_chat(const ChatRequest& chat, int64_t deadline_ms, const RequestSender& send) {
  return send_on_slot_count(
      server_base_of(chat.server_url),
      [&](int64_t slots) {
        std::string body;
        write_chat_body(chat, slots, body);
        return chat_post(chat.server_url, std::move(body), deadline_ms);
      },
      send);
}

// Reads the answer in steps, with the caller's work before each wait; after
// 127 s the connection is closed and the answer counts as none.
platform::HttpResponse polled_answer(const platform::HttpRequest& request,
                                     const std::function<void()>& before_each_wait) {
  platform::HttpStreamHandle stream = platform::http_stream_open(request);
  const double started = platform::mono_seconds();
  std::string answer;
  bool pending = true;
  while (pending && platform::mono_seconds() - started < kEnvCallLimitSeconds) {
    // The caller's work runs before every step, the first step included; an empty function is
    // skipped.
    if (before_each_wait) before_each_wait();
    // Appends whatever arrived to answer and stays true while the transfer is unfinished.
    pending = platform::http_stream_step(*stream, answer);
  }
  if (pending) {
    stream.reset();  // closes the connection; the late answer is never read
    platform::HttpResponse none;
    none.error = "no answer within 127 s";
    return none;
  }
  // Status and errors come from the finished stream, while the body is the text gathered step by
  // step.
  platform::HttpResponse response = platform::http_stream_result(*stream);
  response.body = std::move(answer);
  return response;
}

}  // namespace

void chat_request_body(std::string_view server_url, std::string_view system_text,
                       std::string_view user_text, std::string_view json_schema,
                       std::string_view temperature, std::string& out, std::string_view context_text,
                       bool enable_thinking, int64_t max_tokens) {
  const ChatRequest chat{server_url, system_text, user_text, json_schema, temperature, context_text, enable_thinking,
                         max_tokens};
  // Reads the slot count at the moment the body is written, unlike send_chat.
  write_chat_body(chat, server_slot_count(server_url), out);
}

bool chat_reply_content(int status, std::string_view body, std::string& out) {
  // Every check returns before out is touched, so out only grows on success.
  if (status != 200) return false;
  std::optional<platform::JsonValue> root = platform::json_parse(body);
  if (!root || root->kind != platform::JsonKind::object) return false;
  const platform::JsonValue* choices = platform::json_member_of(*root, "choices", platform::JsonKind::array);
  if (!choices || choices->items.empty()) return false;
  const platform::JsonValue& first = choices->items.front();
  if (first.kind != platform::JsonKind::object) return false;
  const platform::JsonValue* message = platform::json_member_of(first, "message", platform::JsonKind::object);
  if (!message) return false;
  const platform::JsonValue* content = platform::json_member_of(*message, "content", platform::JsonKind::string);
  // An empty content string counts as no reply.
  if (!content || content->text.empty()) return false;
  out += content->text;
  return true;
}

platform::HttpResponse chat_request_response(std::string_view chat_url, std::string_view system_text,
                                             std::string_view user_text, std::string_view temperature,
                                             bool enable_thinking, int64_t max_tokens) {
  // No schema and no context; the answer is returned unchecked for the caller.
  const ChatRequest chat{chat_url, system_text, user_text, "", temperature, "", enable_thinking, max_tokens};
  return send_chat(chat, kChatDeadlineMs, platform::http_request);
}

bool llm_chat_call(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                   std::string& out, std::string_view json_schema, std::string_view temperature) {
  const ChatRequest chat{chat_url, system_text, user_text, json_schema, temperature, "", false, -1};
  const platform::HttpResponse response = send_chat(chat, kChatDeadlineMs, platform::http_request);
  // An unanswered message ends the call before any parsing.
  if (!message_answered(server_base_of(chat_url), chat_url, response)) return false;
  (void)note_reply_cut(server_base_of(chat_url), chat_url, response, -1);
  return chat_reply_content(response.status, response.body, out);
}

bool env_chat_call(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                   std::string& out, std::string_view json_schema, std::string_view temperature,
                   std::string_view context_text) {
  // An empty function, so polled_answer does no work between waits.
  return env_chat_call_serving(chat_url, system_text, user_text, out, json_schema, temperature, context_text, {});
}

bool env_chat_call_serving(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                           std::string& out, std::string_view json_schema, std::string_view temperature,
                           std::string_view context_text, const std::function<void()>& before_each_wait) {
  const ChatRequest chat{chat_url, system_text, user_text, json_schema, temperature, context_text, false, -1};
  // The transfer deadline of 130 s stays above the 127 s polling limit.
  const platform::HttpResponse response =
      send_chat(chat, kEnvTransferDeadlineMs,
                [&](const platform::HttpRequest& request) { return polled_answer(request, before_each_wait); });
  if (!message_answered(server_base_of(chat_url), chat_url, response)) return false;
  (void)note_reply_cut(server_base_of(chat_url), chat_url, response, -1);
  return chat_reply_content(response.status, response.body, out);
}

platform::HttpRequest json_post(std::string_view url, std::string body) {
  return chat_post(url, std::move(body), kChatDeadlineMs);
}

bool post_json(std::string_view server_base, std::string_view path, std::string_view body,
               std::string& out) {
  const platform::HttpResponse response =
      platform::http_request(json_post(std::string(server_base) + std::string(path), std::string(body)));
  // The body is appended even on failure, so the caller can read the server's error text.
  out += response.body;
  return response.status == 200;
}

}  // namespace model
