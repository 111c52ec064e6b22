#include "model/chat_client.h"

#include <optional>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/json_escape.h"
#include "env/base/log_text.h"
#include "model/turn_markers.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/output.h"
#include "platform/utf8.h"

namespace model {

namespace {

constexpr int64_t kChatDeadlineMs = 240000;
constexpr double kEnvCallLimitSeconds = 127.0;
// libcurl's own limit stays behind the polling loop's, so that the loop is what
// ends a slow answer.
constexpr int64_t kEnvTransferDeadlineMs = 130000;
constexpr int64_t kPropsDeadlineMs = 7000;
constexpr int64_t kMaxSlots = 9;
// What a refusal's log line quotes of the server's message at most.
constexpr std::size_t kRefusalMessageMaxBytes = 300;

// Lines "<server base>\t<digit>\n", one per server that answered its probe;
// never written to disk.
std::string& slot_count_cache() {
  static std::string cache;
  return cache;
}

struct PrefixServer {
  std::string base;
  int64_t slot = 0;
  bool checked = false;  // its slot count was known and looked at
};

std::vector<PrefixServer>& prefix_servers() {
  static std::vector<PrefixServer> servers;
  return servers;
}

PrefixServer* prefix_server(std::string_view base) {
  for (PrefixServer& server : prefix_servers())
    if (server.base == base) return &server;
  return nullptr;
}

// Where the line of that server starts in the cache.
std::size_t cached_line(std::string_view base) {
  const std::string key = std::string(base) + '\t';
  const std::string& cache = slot_count_cache();
  // Each line starts after a line feed or at the start of the cache.
  for (std::size_t at = cache.find(key); at != std::string::npos; at = cache.find(key, at + 1)) {
    if (at == 0 || cache[at - 1] == '\n') return at;
  }
  return std::string::npos;
}

std::optional<int64_t> cached_slot_count(std::string_view base) {
  const std::size_t at = cached_line(base);
  if (at == std::string::npos) return std::nullopt;
  return slot_count_cache()[at + base.size() + 1] - '0';
}

// The server's own words for a refusal: the message of its error body, else
// the body as it came.
std::string refusal_message(std::string_view body) {
  std::string message(body);
  if (std::optional<platform::JsonValue> root = platform::json_parse(body)) {
    if (const platform::JsonValue* error = platform::json_member_of(*root, "error", platform::JsonKind::object)) {
      if (std::optional<std::string> text = platform::json_string_member(*error, "message")) message = *text;
    }
  }
  return base::log_safe(platform::utf8_head(base::trim_blanks(message), kRefusalMessageMaxBytes));
}

// A chat request on the prefix slot evicts the prefix, and so does one that
// the server cannot place anywhere else.
void check_room_for_prefix(PrefixServer& server, int64_t count) {
  if (server.checked) return;
  server.checked = true;
  if (server.slot < count && server.slot != count - 1) return;
  platform::log_line("tex: model server " + server.base + " has " + std::to_string(count) +
                     (count == 1 ? " slot" : " slots") + ", which leaves none apart for the cached prefix on slot " +
                     std::to_string(server.slot) + ": start it with -np 3 or more");
}

// The server renders every message into its chat template and reads the
// special-token syntax in the result: a message that held "<|im_start|>"
// would open a turn of its own.
void append_message(std::string& out, std::string_view role, std::string_view content) {
  out += "{\"role\":\"";
  out += role;
  out += "\",\"content\":\"";
  std::string text;
  break_special_tokens(content, text);
  base::json_escape_lite(text, out);
  out += "\"}";
}

// The count from an answer of 200, else nothing.
std::optional<int64_t> probe_slot_count(std::string_view server_base) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = std::string(server_base) + "/props";
  request.header_lines = std::string(kJsonHeaders);
  request.deadline_ms = kPropsDeadlineMs;
  request.max_body_bytes = kMaxModelAnswerBytes;
  platform::HttpResponse response = platform::http_request(request);
  if (response.status != 200) return std::nullopt;
  std::optional<platform::JsonValue> root = platform::json_parse(response.body);
  if (!root || root->kind != platform::JsonKind::object) return 1;
  std::optional<int64_t> total = platform::json_int_member(*root, "total_slots");
  if (!total || *total <= 1) return 1;
  return *total > kMaxSlots ? kMaxSlots : *total;
}

// The server's highest slot, or the one below it when the prefix lives there.
int64_t chat_slot(std::string_view server_url, int64_t slots) {
  const PrefixServer* prefix = prefix_server(server_base_of(server_url));
  return prefix != nullptr && prefix->slot == slots - 1 ? slots - 2 : slots - 1;
}

platform::HttpRequest chat_post(std::string_view url, std::string body, int64_t deadline_ms) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::string(url);
  request.header_lines = std::string(kJsonHeaders);
  request.body = std::move(body);
  request.deadline_ms = deadline_ms;
  request.max_body_bytes = kMaxModelAnswerBytes;
  return request;
}

}  // namespace

std::string_view server_base_of(std::string_view server_url) {
  std::size_t v1 = server_url.find("/v1/");
  return v1 == std::string_view::npos ? server_url : server_url.substr(0, v1);
}

int64_t served_slot(std::string_view server_base, int64_t slot_id) {
  if (slot_id <= 0) return slot_id;
  (void)server_slot_count(server_base);
  const std::optional<int64_t> count = cached_slot_count(server_base);
  return count && slot_id >= *count ? slot_id % *count : slot_id;
}

void forget_slot_count(std::string_view server_base) {
  const std::size_t at = cached_line(server_base);
  if (at == std::string::npos) return;
  std::string& cache = slot_count_cache();
  cache.erase(at, cache.find('\n', at) + 1 - at);
}

bool message_answered(std::string_view server_base, std::string_view url, const platform::HttpResponse& response) {
  if (response.status == 200 && response.error.empty()) return true;
  forget_slot_count(server_base);
  if (response.status != 0 && response.status != 200) {
    platform::log_line("model server " + base::log_safe(url) + " refused the request (" +
                       std::to_string(response.status) + "): " + refusal_message(response.body));
  }
  return false;
}

void chat_request_body(std::string_view server_url, std::string_view system_text,
                       std::string_view user_text, std::string_view json_schema,
                       std::string_view temperature, std::string& out, std::string_view context_text,
                       bool enable_thinking, int64_t max_tokens) {
  out += "{\"messages\":[";
  append_message(out, "system", system_text);
  if (!context_text.empty()) {
    out += ',';
    append_message(out, "user", context_text);
    out += ',';
    append_message(out, "assistant", "Ready.");
  }
  out += ',';
  append_message(out, "user", user_text);
  out += "],\"temperature\":";
  out += temperature;
  out += ",\"max_tokens\":";
  out += std::to_string(max_tokens);
  out += ",\"cache_prompt\":true,\"chat_template_kwargs\":{\"enable_thinking\":";
  out += enable_thinking ? "true" : "false";
  out += '}';
  int64_t slots = server_slot_count(server_url);
  if (slots > 1) {
    out += ",\"id_slot\":";
    out += std::to_string(chat_slot(server_url, slots));
  }
  if (!json_schema.empty()) {
    out += ",\"json_schema\":";
    out += json_schema;
  }
  out += '}';
}

bool chat_reply_content(int status, std::string_view body, std::string& out) {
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
  if (!content || content->text.empty()) return false;
  out += content->text;
  return true;
}

bool llm_chat_call(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                   std::string& out, std::string_view json_schema, std::string_view temperature) {
  std::string body;
  chat_request_body(chat_url, system_text, user_text, json_schema, temperature, body, "", false, -1);
  platform::HttpResponse response = platform::http_request(chat_post(chat_url, std::move(body), kChatDeadlineMs));
  if (!message_answered(server_base_of(chat_url), chat_url, response)) return false;
  return chat_reply_content(response.status, response.body, out);
}

bool env_chat_call(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                   std::string& out, std::string_view json_schema, std::string_view temperature,
                   std::string_view context_text) {
  return env_chat_call_serving(chat_url, system_text, user_text, out, json_schema, temperature, context_text, {});
}

bool env_chat_call_serving(std::string_view chat_url, std::string_view system_text, std::string_view user_text,
                           std::string& out, std::string_view json_schema, std::string_view temperature,
                           std::string_view context_text, const std::function<void()>& before_each_wait) {
  std::string body;
  chat_request_body(chat_url, system_text, user_text, json_schema, temperature, body, context_text, false,
                    -1);
  platform::HttpStreamHandle stream =
      platform::http_stream_open(chat_post(chat_url, std::move(body), kEnvTransferDeadlineMs));
  const double started = platform::mono_seconds();
  std::string answer;
  bool pending = true;
  while (pending && platform::mono_seconds() - started < kEnvCallLimitSeconds) {
    if (before_each_wait) before_each_wait();
    pending = platform::http_stream_step(*stream, answer);
  }
  if (pending) {
    stream.reset();  // closes the connection; the late answer is never read
    (void)message_answered(server_base_of(chat_url), chat_url, platform::HttpResponse{});
    return false;
  }
  platform::HttpResponse response = platform::http_stream_result(*stream);
  response.body = std::move(answer);
  if (!message_answered(server_base_of(chat_url), chat_url, response)) return false;
  return chat_reply_content(response.status, response.body, out);
}

int64_t server_slot_count(std::string_view server_url) {
  std::string_view base = server_base_of(server_url);
  if (std::optional<int64_t> known = cached_slot_count(base)) return *known;
  std::optional<int64_t> count = probe_slot_count(base);
  if (!count) return 1;
  std::string& cache = slot_count_cache();
  cache += base;
  cache += '\t';
  cache += static_cast<char>('0' + *count);
  cache += '\n';
  if (PrefixServer* prefix = prefix_server(base)) check_room_for_prefix(*prefix, *count);
  return *count;
}

void note_prefix_slot(std::string_view server_base, int64_t slot_id) {
  if (prefix_server(server_base) != nullptr) return;
  prefix_servers().push_back(PrefixServer{std::string(server_base), slot_id});
  if (std::optional<int64_t> count = cached_slot_count(server_base)) {
    check_room_for_prefix(prefix_servers().back(), *count);
  }
}

bool post_json(std::string_view server_base, std::string_view path, std::string_view body,
               std::string& out) {
  platform::HttpResponse response = post_json_response(server_base, path, body);
  out += response.body;
  return response.status == 200;
}

platform::HttpResponse post_json_response(std::string_view server_base, std::string_view path,
                                          std::string_view body) {
  std::string url = std::string(server_base) + std::string(path);
  return platform::http_request(chat_post(url, std::string(body), kChatDeadlineMs));
}

void clear_slot_count_cache() {
  slot_count_cache().clear();
  prefix_servers().clear();
}

}  // namespace model
