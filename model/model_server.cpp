#include "model/model_server.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "platform/json.h"
#include "platform/numbers.h"
#include "platform/output.h"
#include "platform/utf8.h"

namespace model {

namespace {

constexpr int64_t kPropsDeadlineMs = 7000;
constexpr int64_t kMaxSlots = 9;
// What a line quotes of the server's own words at most.
constexpr std::size_t kQuotedMaxBytes = 300;
// What the server says of a prompt that its slot cannot hold, in every build.
constexpr std::string_view kContextExceeded = "exceeds the available context size";
// What a slot needs past the persona prompt for one turn: the recent chat and
// the roster, a few tool results and the model's answers (up to 1536 tokens
// each). A suggested slot is the prompt and this, rounded up to whole steps
// of it.
constexpr int64_t kTurnRoomTokens = 4096;
// Token counts from the server's words are clamped below this before any
// arithmetic.
constexpr int64_t kMaxTokens = int64_t{1} << 40;
// The fewest slots that leave the prefix one of its own.
constexpr int64_t kAdvisedSlots = 3;

// What the server refused of one kind of prefix for its size: the hash it
// refused and the count of connections opened to the server when it did,
// while the server cannot have been restarted since, and the slot size that
// refusal was told with.
struct RefusedPrefix {
  std::string kind;
  std::optional<uint64_t> hash;
  uint64_t connections = 0;
  std::optional<int64_t> told_slot;
};

struct ModelServer {
  std::string base;
  std::optional<int64_t> slots;       // as /props gave it
  uint64_t connections_at_count = 0;  // connections opened to it when the count was taken
  std::optional<int64_t> prefix_slot;
  std::vector<RefusedPrefix> refused_prefixes;  // one a kind, each told and asked again on its own
  bool prefix_checked = false;  // its slot count was known and looked at
  bool told_silent = false;     // told unreachable, and it has not answered since
  bool told_props = false;      // told that /props gave no count, and it has not given one since
};

// One record per server base, never written to disk. A deque keeps each
// record where it is while others are added.
std::deque<ModelServer>& model_servers() {
  static std::deque<ModelServer> servers;
  return servers;
}

ModelServer& server_of(std::string_view base) {
  for (ModelServer& server : model_servers())
    if (server.base == base) return server;
  ModelServer& added = model_servers().emplace_back();
  added.base = std::string(base);
  return added;
}

RefusedPrefix& refused_of(ModelServer& server, std::string_view kind) {
  for (RefusedPrefix& refused : server.refused_prefixes)
    if (refused.kind == kind) return refused;
  RefusedPrefix& added = server.refused_prefixes.emplace_back();
  added.kind = std::string(kind);
  return added;
}

// The count, while the server cannot have been restarted since it was taken:
// a connection opened to it since then means the one kept before was gone.
std::optional<int64_t> kept_count(ModelServer& server) {
  if (server.slots && platform::http_connections_opened(server.base) != server.connections_at_count)
    server.slots.reset();
  return server.slots;
}

int64_t slot_within(int64_t slot_id, int64_t slots) {
  return slot_id < slots ? slot_id : slot_id % slots;
}

std::string quoted(std::string_view text) {
  return base::log_safe(platform::utf8_head(base::trim_blanks(text), kQuotedMaxBytes));
}

// The server's own words for a refusal: the message of its error body, else
// the body as it came.
std::string server_words(std::string_view body) {
  std::string message(body);
  if (std::optional<platform::JsonValue> root = platform::json_parse(body)) {
    if (const platform::JsonValue* error = platform::json_member_of(*root, "error", platform::JsonKind::object)) {
      if (std::optional<std::string> text = platform::json_string_member(*error, "message")) message = *text;
    }
  }
  return message;
}

std::string refusal_message(std::string_view body) { return quoted(server_words(body)); }

// The count of tokens written right after key ("request (5495 tokens)"), 0
// when there is none.
int64_t count_after(std::string_view words, std::string_view key) {
  const std::size_t at = words.find(key);
  if (at == std::string_view::npos) return 0;
  const std::string_view rest = words.substr(at + key.size());
  const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
  const std::optional<int64_t> count = platform::parse_int64(rest.substr(0, digits));
  return count ? std::clamp<int64_t>(*count, 0, kMaxTokens) : 0;
}

// A chat request on the prefix slot evicts the prefix, and so does one that
// the server cannot place anywhere else.
void check_room_for_prefix(ModelServer& server, int64_t count) {
  if (server.prefix_checked || !server.prefix_slot) return;
  server.prefix_checked = true;
  const int64_t slot = *server.prefix_slot;
  if (slot < count && slot != count - 1) return;
  platform::log_line("tex: model server " + server.base + " has " + std::to_string(count) +
                     (count == 1 ? " slot" : " slots") + ", which leaves none apart for the cached prefix on slot " +
                     std::to_string(slot) + ": start it with -np 3 or more");
}

// The count of an answer of 200: 1 unless "total_slots" is an integer above
// 1, capped at 9.
int64_t count_of(std::string_view body) {
  std::optional<platform::JsonValue> root = platform::json_parse(body);
  if (!root || root->kind != platform::JsonKind::object) return 1;
  std::optional<int64_t> total = platform::json_int_member(*root, "total_slots");
  if (!total || *total <= 1) return 1;
  return *total > kMaxSlots ? kMaxSlots : *total;
}

// What to do about a prompt that its slot cannot hold: llama-server splits -c
// evenly among its -np slots, so a -c of that many slots of the prompt and a
// turn each. what names the prompt.
std::string larger_context_advice(std::string_view base, std::string_view what, const ContextRefusal& refusal) {
  const int64_t slots = std::max(server_slot_count(base), kAdvisedSlots);
  if (refusal.prompt_tokens <= 0 || refusal.slot_tokens <= 0)
    return "start llama-server with a larger -c: each of its -np slots holds -c divided by -np tokens";
  const int64_t slot = (refusal.prompt_tokens + 2 * kTurnRoomTokens - 1) / kTurnRoomTokens * kTurnRoomTokens;
  return "the " + std::string(what) + " is " + std::to_string(refusal.prompt_tokens) + " tokens and the slot holds " +
         std::to_string(refusal.slot_tokens) + ": start llama-server with a larger -c, e.g. -c " +
         std::to_string(slot * slots) + " for -np " + std::to_string(slots);
}

int64_t probe_slot_count(std::string_view base) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = std::string(base) + "/props";
  request.header_lines = std::string(kJsonHeaders);
  request.deadline_ms = kPropsDeadlineMs;
  request.max_body_bytes = kMaxModelAnswerBytes;
  const platform::HttpResponse response = platform::http_request(request);
  if (!server_answered(base, response)) {
    ModelServer& server = server_of(base);
    if (response.status != 0 && !server.told_props) {
      server.told_props = true;
      platform::log_line("model server " + base::log_safe(request.url) + " gave no slot count (" +
                         std::to_string(response.status) + "): " + refusal_message(response.body) +
                         "; counting one slot until it gives one");
    }
    return 1;
  }
  ModelServer& server = server_of(base);
  const int64_t count = count_of(response.body);
  server.slots = count;
  // Read after the probe, which may have opened a connection of its own.
  server.connections_at_count = platform::http_connections_opened(base);
  server.told_props = false;
  check_room_for_prefix(server, count);
  return count;
}

}  // namespace

std::string_view server_base_of(std::string_view server_url) {
  std::size_t v1 = server_url.find("/v1/");
  return v1 == std::string_view::npos ? server_url : server_url.substr(0, v1);
}

int64_t server_slot_count(std::string_view server_url) {
  const std::string_view base = server_base_of(server_url);
  if (std::optional<int64_t> known = kept_count(server_of(base))) return *known;
  return probe_slot_count(base);
}

int64_t served_slot(std::string_view server_base, int64_t slot_id) {
  if (slot_id <= 0) return slot_id;
  return slot_within(slot_id, server_slot_count(server_base));
}

void forget_slot_count(std::string_view server_base) { server_of(server_base).slots.reset(); }

void note_prefix_slot(std::string_view server_base, int64_t slot_id) {
  ModelServer& server = server_of(server_base);
  if (server.prefix_slot) return;
  server.prefix_slot = slot_id;
  if (std::optional<int64_t> count = kept_count(server)) check_room_for_prefix(server, *count);
}

int64_t chat_slot(std::string_view server_url, int64_t slots) {
  const ModelServer& server = server_of(server_base_of(server_url));
  return server.prefix_slot == slots - 1 ? slots - 2 : slots - 1;
}

platform::HttpResponse send_on_slot_count(std::string_view server_base,
                                          const std::function<platform::HttpRequest(int64_t slots)>& make,
                                          const RequestSender& send) {
  const bool counted_before = kept_count(server_of(server_base)).has_value();
  platform::HttpRequest request = make(server_slot_count(server_base));
  request.reuse_only = counted_before;
  platform::HttpResponse response = send(request);
  if (!counted_before || response.status != 0 || response.error != platform::kNoConnectionToReuse) return response;
  // Nothing reached the server: the connection the count came over is gone.
  forget_slot_count(server_base);
  return send(make(server_slot_count(server_base)));
}

platform::HttpResponse send_on_slot(std::string_view server_base, int64_t& slot_id,
                                    const std::function<platform::HttpRequest(int64_t slot)>& make) {
  const int64_t asked = slot_id;
  if (asked <= 0) return platform::http_request(make(asked));
  return send_on_slot_count(
      server_base,
      [&](int64_t slots) {
        slot_id = slot_within(asked, slots);
        return make(slot_id);
      },
      platform::http_request);
}

bool server_answered(std::string_view server_base, const platform::HttpResponse& response) {
  ModelServer& server = server_of(server_base);
  if (response.status != 0) server.told_silent = false;
  if (response.status == 200 && response.error.empty()) return true;
  server.slots.reset();
  // A prompt refused for its size shows the slots as small as they were: it
  // leaves the prefixes refused for theirs as they stand.
  if (!context_refusal(response))
    for (RefusedPrefix& refused : server.refused_prefixes) refused.hash.reset();
  if (response.status == 0 && response.error != platform::kStoppedByRequest && !server.told_silent) {
    server.told_silent = true;
    platform::log_line("model server " + base::log_safe(server_base) + " did not answer: " +
                       (response.error.empty() ? std::string("no answer") : quoted(response.error)));
  }
  return false;
}

bool message_answered(std::string_view server_base, std::string_view url, const platform::HttpResponse& response) {
  if (server_answered(server_base, response)) return true;
  if (response.status != 0) {
    std::string line = "model server " + base::log_safe(url) + " refused the request (" +
                       std::to_string(response.status) + "): " + refusal_message(response.body);
    if (std::optional<ContextRefusal> refusal = context_refusal(response))
      line += "; " + larger_context_advice(server_base, "prompt", *refusal);
    platform::log_line(line);
  }
  return false;
}

std::optional<ContextRefusal> context_refusal(const platform::HttpResponse& response) {
  if (response.status != 400) return std::nullopt;
  const std::string words = server_words(response.body);
  if (words.find(kContextExceeded) == std::string::npos) return std::nullopt;
  return ContextRefusal{count_after(words, "request ("), count_after(words, "context size (")};
}

bool note_prefix_refused(std::string_view server_base, std::string_view kind, uint64_t prefix_hash,
                         const platform::HttpResponse& response) {
  const std::optional<ContextRefusal> refusal = context_refusal(response);
  if (!refusal) return false;
  RefusedPrefix& refused = refused_of(server_of(server_base), kind);
  if (refused.told_slot != refusal->slot_tokens) {
    refused.told_slot = refusal->slot_tokens;
    platform::log_line("tex: model server " + base::log_safe(server_base) +
                       " cannot hold the persona prompt on its slot, so no prefix is cached there: " +
                       refusal_message(response.body) + "; " +
                       larger_context_advice(server_base, "persona prompt", *refusal));
  }
  refused.hash = prefix_hash;
  // Read after the telling, whose slot count may have opened a connection.
  refused.connections = platform::http_connections_opened(server_base);
  return true;
}

bool prefix_refused(std::string_view server_base, std::string_view kind, uint64_t prefix_hash) {
  RefusedPrefix& refused = refused_of(server_of(server_base), kind);
  if (refused.hash && platform::http_connections_opened(server_base) != refused.connections) refused.hash.reset();
  return refused.hash == prefix_hash;
}

void note_prefix_held(std::string_view server_base, std::string_view kind) {
  RefusedPrefix& refused = refused_of(server_of(server_base), kind);
  refused.hash.reset();
  refused.told_slot.reset();
}

void clear_slot_count_cache() { model_servers().clear(); }

}  // namespace model
