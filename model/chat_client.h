#pragma once
// The model server's chat-completions client: the one writer of request bodies,
// the one reader of answers, the blocking and the polled call, and the plain
// JSON POST of the native endpoints. The server's slot count, and what is
// told of a failed request, are model_server.h's. Nothing here falls back:
// every caller decides what a failed call means.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/model_server.h"
#include "platform/http_client.h"

namespace model {

// Appends the compact request body to out: messages (system; when context_text
// is not empty, that text as a user turn answered "Ready."; user), then
// temperature (verbatim), max_tokens, cache_prompt, chat_template_kwargs,
// id_slot when the server has more than one slot (its highest, or the one below
// when the prefix of this server lives in the highest), and json_schema
// (verbatim) when given. Message texts go through break_special_tokens and
// json_escape_lite.
void chat_request_body(std::string_view server_url, std::string_view system_text,
                       std::string_view user_text, std::string_view json_schema,
                       std::string_view temperature, std::string& out, std::string_view context_text,
                       bool enable_thinking, int64_t max_tokens);

// True for status 200 with a non-empty string at choices[0].message.content,
// which is appended to out (decoded). On false out is left as it was.
bool chat_reply_content(int status, std::string_view body, std::string& out);

// One blocking chat call (no context, no thinking, no token limit), 240 s for
// the whole exchange; the reply text is appended to out. A reply that the
// server cut where its slot was full is told (note_reply_cut).
bool llm_chat_call(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                   std::string& out, std::string_view json_schema, std::string_view temperature);

// The environment loop's model call: the request goes out at once and its
// answer is read in steps of at most 20 ms; after 127 s the connection is
// closed and the call gives false. The loop's adapter and event texts, which
// this call never reads, stay with the loop.
bool env_chat_call(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                   std::string& out, std::string_view json_schema, std::string_view temperature,
                   std::string_view context_text);

// The same call with work of the caller's before each wait of the answer
// (a chat channel's upkeep while the model thinks).
bool env_chat_call_serving(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                           std::string& out, std::string_view json_schema, std::string_view temperature,
                           std::string_view context_text, const std::function<void()>& before_each_wait);

// One chat request, the body written as chat_request_body writes it (no
// context, no schema) for the server's slot count as it stands when the
// request goes out (send_on_slot_count), sent to chat_url with the JSON
// headers and a limit of 240 s. The answer as it came; the caller checks it
// with message_answered.
platform::HttpResponse chat_request_response(std::string_view chat_url, std::string_view system_text,
                                             std::string_view user_text, std::string_view temperature,
                                             bool enable_thinking, int64_t max_tokens);

// A POST of body to url with the JSON headers, a limit of 240 s and the model
// answer cap.
platform::HttpRequest json_post(std::string_view url, std::string body);

// POSTs body to server_base + path with the JSON headers (240 s); the answer
// body is appended to out whatever the status; true only for status 200.
bool post_json(std::string_view server_base, std::string_view path, std::string_view body,
               std::string& out);

}  // namespace model
