#pragma once
// The model server's chat-completions client: the one writer of request bodies,
// the one reader of answers, the blocking and the polled call, the slot-count
// probe, and the plain JSON POST of the native endpoints. Nothing here retries,
// logs or falls back: every caller decides what a failed call means.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace model {

// "Content-Type" and "Accept" for JSON, each line ended by CR LF.
inline constexpr std::string_view kJsonHeaders =
    "Content-Type: application/json\r\nAccept: application/json\r\n";

// The longest answer taken from the model server. Its largest answers (a
// rendered prompt of a whole context, a reply of max_tokens) stay far below.
inline constexpr std::size_t kMaxModelAnswerBytes = std::size_t{8} << 20;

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
// the whole exchange; the reply text is appended to out.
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

// The server's slot count, 1 to 9, from GET /props of the server base (the URL
// before its first "/v1/"). A probe that answered 200 is kept until a request
// for a message to that server fails; any other answer counts as one slot for
// this call only, so a server that was still loading its model is asked again
// next time.
int64_t server_slot_count(std::string_view server_url);

// The server base of a model server URL: the URL before its first "/v1/",
// the whole URL without one.
std::string_view server_base_of(std::string_view server_url);

// The slot the server behind server_base uses for slot_id: once its /props has
// given the slot count, an id at or past the count wraps around into it, as
// current builds do themselves; older builds never serve such an id at all.
// Asks /props when the count is not known yet (slot 0 needs no count).
int64_t served_slot(std::string_view server_base, int64_t slot_id);

// True for an answer of 200 to a request for a message (a chat request, a raw
// completion) sent to url. Anything else is a failed request: the server's
// slot count is forgotten (forget_slot_count), and an answer that came (503
// while loading, 401 behind an API key, any other status) is told in one log
// line with its status and the server's own error message.
bool message_answered(std::string_view server_base, std::string_view url, const platform::HttpResponse& response);

// Forgets the slot count of the server behind server_base, so that the next
// call asks /props again: a server restarted with fewer slots is counted anew.
void forget_slot_count(std::string_view server_base);

// The slot on which the raw-completion path keeps its prefix on that server.
// Chat requests then keep off it where the server has another slot to give,
// and once the server's slot count is known, a count that leaves the prefix no
// slot of its own (the slot at or past the count, or the chat path's highest
// slot) is warned of in one line. The first slot noted for a server holds.
void note_prefix_slot(std::string_view server_base, int64_t slot_id);

// POSTs body to server_base + path with the JSON headers (240 s); the answer
// body is appended to out whatever the status; true only for status 200.
bool post_json(std::string_view server_base, std::string_view path, std::string_view body,
               std::string& out);

// The same POST, giving the whole answer (status 0 when none came).
platform::HttpResponse post_json_response(std::string_view server_base, std::string_view path,
                                          std::string_view body);

// For tests: forgets every probed slot count and every noted prefix slot.
void clear_slot_count_cache();

}  // namespace model
