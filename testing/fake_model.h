#pragma once
// The fake model server (testing/fake_model.js) from a test: start it, script
// its answers, read back every request it received.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "testing/test_server.h"

namespace vesk_testing {

struct ModelRequest {
  std::string method;
  std::string target;  // path and query
  std::string path;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool client_closed_early = false;
};

// What one chat-completions request asked: its system and user texts (the
// first and last message) and its temperature as the body wrote it ("0.0").
struct SentChat {
  std::string system;
  std::string user;
  std::string temperature;
};

inline std::optional<SentChat> sent_chat(const std::string& body) {
  std::optional<platform::JsonValue> root = platform::json_parse(body);
  if (!root) return std::nullopt;
  const platform::JsonValue* messages = platform::json_member(*root, "messages");
  if (messages == nullptr || messages->items.size() < 2) return std::nullopt;
  SentChat chat;
  chat.system = platform::json_string_member(messages->items.front(), "content").value_or("");
  chat.user = platform::json_string_member(messages->items.back(), "content").value_or("");
  const std::string key = "\"temperature\":";
  const std::size_t at = body.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + key.size();
  chat.temperature = body.substr(from, body.find_first_of(",}", from) - from);
  return chat;
}

// The fake server's count of a text's tokens: its bytes divided by four,
// rounded up.
inline int64_t fake_tokens(const std::string& text) { return static_cast<int64_t>((text.size() + 3) / 4); }

// The text as a JSON string, quotes included, for scripting an answer.
inline std::string json_quoted(const std::string& text) {
  std::string out = "\"";
  platform::json_escape_full(text, out);
  return out + "\"";
}

struct FakeModel {
  explicit FakeModel(const std::vector<std::string>& args = {})
      : server(source_path("testing/fake_model.js"), args) {}

  bool ok() const { return server.ok(); }
  std::string url() const { return server.url(); }
  std::string chat_url() const { return server.url() + "/v1/chat/completions"; }

  // Merges keys into the server's script (see fake_model.js).
  bool script(const std::string& keys_json) {
    return !control_call(server, "POST", "/_model/script", keys_json).empty();
  }
  // The server restarted with keys merged into its script (fake_model.js):
  // its connections closed, its slots empty, its saved slot files kept.
  bool restart(const std::string& keys_json = "{}") {
    return !control_call(server, "POST", "/_model/restart", keys_json).empty();
  }
  // Every chat request is answered with this text.
  bool answer_chats(const std::string& content) {
    platform::JsonValue text;
    text.kind = platform::JsonKind::string;
    text.text = content;
    return script(R"({"chat_default":{"content":)" + platform::json_compact(text) + "}}");
  }
  // A route of http_server.js: fixed status, delay, silence, dropped connection.
  bool route(const std::string& route_json) {
    return !control_call(server, "POST", "/_control/route", route_json).empty();
  }
  // Forgets the request log and the routes (the script and the slots stay).
  bool forget_requests() { return !control_call(server, "POST", "/_control/reset").empty(); }

  // What the server's slot holds in its cache ("" when empty or unused).
  std::string slot_cache(int64_t slot) const { return state_member("slots", std::to_string(slot)).value_or(""); }
  // What the server saved under that slot file name, if it saved one.
  std::optional<std::string> saved_file(const std::string& name) const { return state_member("files", name); }
  // The requests an older build held for a slot it does not have (-1 when
  // the state cannot be read).
  int64_t unserved() const {
    std::optional<platform::JsonValue> root = platform::json_parse(control_call(server, "GET", "/_model/state"));
    return root ? platform::json_int_member(*root, "unserved").value_or(-1) : -1;
  }

  std::vector<ModelRequest> requests() const {
    std::vector<ModelRequest> list;
    std::optional<platform::JsonValue> root = platform::json_parse(control_call(server, "GET", "/_control/requests"));
    if (!root) return list;
    for (const platform::JsonValue& item : root->items) {
      ModelRequest request;
      request.method = platform::json_string_member(item, "method").value_or("");
      request.target = platform::json_string_member(item, "target").value_or("");
      request.path = platform::json_string_member(item, "path").value_or("");
      request.body = platform::json_string_member(item, "body").value_or("");
      if (const platform::JsonValue* headers = platform::json_member(item, "headers")) {
        for (const platform::JsonValue& pair : headers->items) {
          if (pair.items.size() == 2) request.headers.emplace_back(pair.items[0].text, pair.items[1].text);
        }
      }
      const platform::JsonValue* closed = platform::json_member(item, "client_closed_early");
      request.client_closed_early = closed && closed->boolean;
      list.push_back(std::move(request));
    }
    return list;
  }

  // The requests whose path is exactly `path`.
  std::vector<ModelRequest> requests_to(const std::string& path) const {
    std::vector<ModelRequest> chosen;
    for (ModelRequest& request : requests())
      if (request.path == path) chosen.push_back(std::move(request));
    return chosen;
  }

  // Every slot that the requests it saw named: "id_slot" of a body, N of
  // /slots/N.
  std::vector<int64_t> named_slots() const {
    std::vector<int64_t> slots;
    for (const ModelRequest& request : requests()) {
      if (request.path.starts_with("/slots/")) {
        slots.push_back(std::strtoll(request.path.c_str() + 7, nullptr, 10));
        continue;
      }
      const std::optional<platform::JsonValue> body = platform::json_parse(request.body);
      if (!body) continue;
      if (std::optional<int64_t> slot = platform::json_int_member(*body, "id_slot")) slots.push_back(*slot);
    }
    return slots;
  }

  // The chat-completions requests, read as sent_chat does; one that does not
  // parse shows as an empty record.
  std::vector<SentChat> chats() const {
    std::vector<SentChat> list;
    for (const ModelRequest& request : requests_to("/v1/chat/completions"))
      list.push_back(sent_chat(request.body).value_or(SentChat{}));
    return list;
  }

  NodeServer server;

 private:
  std::optional<std::string> state_member(const char* part, const std::string& name) const {
    std::optional<platform::JsonValue> root = platform::json_parse(control_call(server, "GET", "/_model/state"));
    const platform::JsonValue* held = root ? platform::json_member(*root, part) : nullptr;
    return held ? platform::json_string_member(*held, name) : std::nullopt;
  }
};

}  // namespace vesk_testing
