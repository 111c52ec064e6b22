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
constexpr int64_t kModelsDeadlineMs = 7000;
constexpr int64_t kMaxSlots = 9;
// What a line quotes of the server's own words at most.
constexpr std::size_t kQuotedMaxBytes = 300;
// What the server says of a prompt that its slot cannot hold, in every build,
// and the type that current builds give that refusal, with the counts beside
// the message.
constexpr std::string_view kContextExceeded = "exceeds the available context size";
constexpr std::string_view kContextExceededType = "exceed_context_size_error";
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

// What the server did with one kind of prefix: the hash it refused for its
// size and the count of connections opened to the server when it did, while
// the server cannot have been restarted since; and what of it has been told (each advice by what it advises, so
// that a prompt grown past it is told again).
struct PrefixRecord {
  std::string kind;
  std::optional<uint64_t> hash;
  uint64_t connections = 0;
  std::optional<std::string> told_refusal;
  std::optional<std::string> told_room;
  // The persona prompt's tokens and the slot's when told_room was told: the
  // same pair advises the same, and asks the server nothing to say so.
  std::optional<std::pair<int64_t, int64_t>> told_room_for;
  uint32_t told_full_prompts = 0;  // a bit for each cause told
};

struct ModelServer {
  std::string base;
  std::optional<int64_t> slots;        // as /props gave it
  std::optional<int64_t> slot_tokens;  // what one slot holds, as the same /props gave it
  uint64_t connections_at_count = 0;   // connections opened to it when the count was taken
  // What its model was trained for, from /v1/models (none when it gave no
  // figure), asked once until the server may have been restarted.
  bool trained_asked = false;
  std::optional<int64_t> trained;
  uint64_t connections_at_trained = 0;
  std::optional<int64_t> prefix_slot;
  std::vector<PrefixRecord> prefixes;  // one a kind, each told and asked again on its own
  bool prefix_checked = false;  // its slot count was known and looked at
  // The persona prompt's tokens as the server counted them when it held or
  // refused a prefix (0: it gave no count); none before either.
  std::optional<int64_t> persona_tokens;
  // The last cut of a reply where the slot was full told for each address,
  // by what it advised.
  std::vector<std::pair<std::string, std::string>> told_cuts;
  bool told_silent = false;     // told unreachable, and it has not answered since
  bool told_props = false;      // told that /props gave no count, and it has not given one since
};

// One record per server base, never written to disk. A deque keeps each
// record where it is while others are added.
std::deque<ModelServer>& model_servers() {
  static std::deque<ModelServer> servers;
  return servers;
}

// The replies cut where their slot was full, in this process.
uint64_t& cut_reply_count() {
  static uint64_t count = 0;
  return count;
}

ModelServer& server_of(std::string_view base) {
  for (ModelServer& server : model_servers())
    if (server.base == base) return server;
  ModelServer& added = model_servers().emplace_back();
  added.base = std::string(base);
  return added;
}

PrefixRecord& prefix_of(ModelServer& server, std::string_view kind) {
  for (PrefixRecord& prefix : server.prefixes)
    if (prefix.kind == kind) return prefix;
  PrefixRecord& added = server.prefixes.emplace_back();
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

// What a slot must hold: the persona prompt and a turn after it, a prompt
// and the one token it generates first, or a prompt and its reply, which the
// server cut where the slot was full (a turn's room after the prompt).
enum class Holding { persona_prompt_and_turn, prompt, prompt_and_reply };

int64_t whole_steps(int64_t tokens) { return (tokens + kTurnRoomTokens - 1) / kTurnRoomTokens * kTurnRoomTokens; }

// What the model was trained for, from data[0].meta.n_ctx_train of
// /v1/models: llama-server holds no more than that on a slot, whatever -c
// says. Asked once until the server may have been restarted; an answer
// without the figure (an older build), or no answer at all, is kept as none,
// and the advice then names the trained context it needs. The question has a
// connection of its own: one it lost (no answer, its deadline) would have
// the next request open another, which reads as a restart, and have both
// the slot count and this asked again at every turn.
std::optional<int64_t> trained_context(ModelServer& server) {
  if (server.trained_asked && platform::http_connections_opened(server.base) == server.connections_at_trained)
    return server.trained;
  platform::HttpRequest request;
  request.method = "GET";
  request.url = server.base + "/v1/models";
  request.header_lines = std::string(kJsonHeaders);
  request.deadline_ms = kModelsDeadlineMs;
  request.max_body_bytes = kMaxModelAnswerBytes;
  request.own_connection = true;
  const platform::HttpResponse response = platform::http_request(request);
  server.trained_asked = true;
  server.trained.reset();
  server.connections_at_trained = platform::http_connections_opened(server.base);
  if (response.status != 200) return std::nullopt;
  const std::optional<platform::JsonValue> root = platform::json_parse(response.body);
  const platform::JsonValue* data = root ? platform::json_member_of(*root, "data", platform::JsonKind::array) : nullptr;
  if (data == nullptr || data->items.empty()) return std::nullopt;
  const platform::JsonValue* meta = platform::json_member_of(data->items.front(), "meta", platform::JsonKind::object);
  const std::optional<int64_t> trained = meta ? platform::json_int_member(*meta, "n_ctx_train") : std::nullopt;
  if (trained && *trained > 0) server.trained = std::min(*trained, kMaxTokens);
  return server.trained;
}

// What to do about a slot too small for what it must hold. llama-server
// splits -c evenly among its -np slots and caps each at what the model was
// trained for, so the advice is a -c of that many slots that each hold it,
// within the trained context; where even the trained context cannot hold it,
// no -c can, and the advice is a model trained for more. The key names what
// is advised, without the counts that led to it.
struct Advice {
  std::string text;
  std::string key;
};

// The slot that holds a prompt and what must follow it: the prompt and a
// turn's room (or more where more must follow) in whole steps of a turn's
// room, within what the model was trained for where that still holds them;
// else the model cannot, and the slot is the whole steps, on a model trained
// for at least that much.
struct SlotPlan {
  int64_t needed = 0;               // the prompt and what follows it
  int64_t slot = 0;                 // what each slot is advised to hold
  std::optional<int64_t> trained;   // what the model was trained for, as /v1/models gave it
  bool model_holds = false;         // the trained context holds the advised slot
};

SlotPlan plan_slot(ModelServer& server, int64_t prompt_tokens, int64_t after) {
  SlotPlan plan;
  plan.needed = prompt_tokens + after;
  const int64_t advised = whole_steps(prompt_tokens + std::max(after, kTurnRoomTokens));
  plan.trained = trained_context(server);
  plan.slot = plan.trained ? std::min(advised, *plan.trained) : advised;
  plan.model_holds = plan.trained && plan.slot >= plan.needed;
  if (!plan.model_holds) plan.slot = advised;
  return plan;
}

Advice context_advice(std::string_view base, Holding holding, int64_t prompt_tokens, int64_t slot_tokens,
                      int64_t reply_tokens = 0) {
  ModelServer& server = server_of(base);
  const int64_t slots = std::max(server_slot_count(base), kAdvisedSlots);
  const std::string np = " for -np " + std::to_string(slots);
  if (prompt_tokens <= 0 || slot_tokens <= 0) {
    // An older build's words give no counts; the slot's size is /props'.
    const std::optional<int64_t> trained = trained_context(server);
    if (trained && server.slot_tokens && *server.slot_tokens >= *trained)
      return {"each slot already holds the " + std::to_string(*trained) +
                  " tokens the model was trained for, and llama-server holds no more on one whatever -c says: no -c "
                  "can hold more; use a model trained for more tokens",
              "trained " + std::to_string(*trained)};
    return {"start llama-server with a larger -c: each of its -np slots holds -c divided by -np tokens" +
                (trained ? ", and at most the " + std::to_string(*trained) + " tokens the model was trained for"
                         : std::string()),
            "larger"};
  }
  const bool turn = holding == Holding::persona_prompt_and_turn;
  // A prompt must leave its slot one token to generate, the persona prompt a
  // whole turn, and a prompt whose reply was cut more than that reply.
  const int64_t after = holding == Holding::prompt ? 1 : turn ? kTurnRoomTokens : reply_tokens + 1;
  const SlotPlan plan = plan_slot(server, prompt_tokens, after);
  std::string counts = std::string(holding == Holding::persona_prompt_and_turn ? "the persona prompt is "
                                                                              : "the prompt is ") +
                       std::to_string(prompt_tokens) + " tokens";
  if (holding == Holding::prompt_and_reply) counts += ", the reply was cut at " + std::to_string(reply_tokens);
  const std::string held = " and the slot holds " + std::to_string(slot_tokens);
  const std::string c = std::to_string(plan.slot * slots);
  if (!plan.trained) {
    return {counts + held + ": start llama-server with a larger -c, e.g. -c " + c + np +
                ", on a model trained for at least " + std::to_string(plan.slot) +
                " tokens (llama-server holds no more on a slot than the model was trained for)",
            "-c " + c + np};
  }
  if (plan.model_holds) {
    return {counts + held + ": start llama-server with a larger -c, e.g. -c " + c + np, "-c " + c + np};
  }
  return {counts + (turn ? ", and a turn needs about " + std::to_string(kTurnRoomTokens) + " more" : std::string()) +
              "; the slot holds " + std::to_string(slot_tokens) + ", but the model was trained for " +
              std::to_string(*plan.trained) +
              " tokens, and llama-server holds no more on a slot whatever -c says: no -c can hold " +
              (holding == Holding::prompt ? "it" : "them") + "; use a model trained for at least " +
              std::to_string(plan.slot) + " tokens, with -c " + c + np,
          "trained " + std::to_string(plan.slot) + " -c " + c + np};
}

// A chat request on the prefix slot evicts the prefix, and so does one that
// the server cannot place anywhere else. Three slots leave it one of its
// own, each as large as the server's slots are now, or, where that leaves the
// persona prompt too little room for a turn, as large as the advice of that
// line, so that every line of the moment names one -c for one -np. Told once
// what the prefix needs is known: once it was held or refused (a build that
// counts no tokens leaves the slots as large as they are).
void check_room_for_prefix(ModelServer& server, int64_t count) {
  if (server.prefix_checked || !server.prefix_slot || !server.persona_tokens) return;
  server.prefix_checked = true;
  const int64_t slot = *server.prefix_slot;
  if (slot < count && slot != count - 1) return;
  const std::string np = "start it with -np " + std::to_string(kAdvisedSlots);
  std::string advice = np + " or more";
  const int64_t tokens = *server.persona_tokens;
  if (server.slot_tokens && *server.slot_tokens > 0 &&
      (tokens <= 0 || tokens + kTurnRoomTokens <= *server.slot_tokens)) {
    advice = np + " and -c " + std::to_string(*server.slot_tokens * kAdvisedSlots) + ", so that each slot keeps its " +
             std::to_string(*server.slot_tokens) + " tokens";
  } else if (tokens > 0) {
    const SlotPlan plan = plan_slot(server, tokens, kTurnRoomTokens);
    advice = np + " and -c " + std::to_string(plan.slot * kAdvisedSlots) +
             (plan.model_holds ? std::string()
                               : ", on a model trained for at least " + std::to_string(plan.slot) + " tokens") +
             ", so that each slot holds the persona prompt and a turn";
  }
  platform::log_line("tex: model server " + server.base + " has " + std::to_string(count) +
                     (count == 1 ? " slot" : " slots") + ", which leaves none apart for the cached prefix on slot " +
                     std::to_string(slot) + ": " + advice);
}

// A prefix just held on a slot that leaves too little room for a turn: its
// turns would be refused as their prompts grow. Told once for what it
// advises.
void check_room_for_turn(ModelServer& server, PrefixRecord& prefix, int64_t tokens) {
  if (tokens <= 0 || !server.slot_tokens || *server.slot_tokens <= 0) return;
  if (tokens + kTurnRoomTokens <= *server.slot_tokens) {
    prefix.told_room.reset();
    prefix.told_room_for.reset();
    return;
  }
  const std::pair<int64_t, int64_t> room_for{tokens, *server.slot_tokens};
  if (prefix.told_room && prefix.told_room_for == room_for) return;
  const Advice advice = context_advice(server.base, Holding::persona_prompt_and_turn, tokens, *server.slot_tokens);
  prefix.told_room_for = room_for;
  if (prefix.told_room == advice.key) return;
  prefix.told_room = advice.key;
  platform::log_line("tex: model server " + server.base +
                     " holds the persona prompt on its slot, but leaves it too little room for a turn: " + advice.text);
}

struct PropsCount {
  int64_t slots = 1;
  std::optional<int64_t> slot_tokens;
};

// The count of an answer of 200: 1 unless "total_slots" is an integer above
// 1, capped at 9; and what one slot holds, its
// default_generation_settings.n_ctx.
PropsCount count_of(std::string_view body) {
  PropsCount props;
  std::optional<platform::JsonValue> root = platform::json_parse(body);
  if (!root || root->kind != platform::JsonKind::object) return props;
  if (const platform::JsonValue* settings =
          platform::json_member_of(*root, "default_generation_settings", platform::JsonKind::object)) {
    const std::optional<int64_t> n_ctx = platform::json_int_member(*settings, "n_ctx");
    if (n_ctx && *n_ctx > 0) props.slot_tokens = std::min(*n_ctx, kMaxTokens);
  }
  std::optional<int64_t> total = platform::json_int_member(*root, "total_slots");
  if (total && *total > 1) props.slots = *total > kMaxSlots ? kMaxSlots : *total;
  return props;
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
  const PropsCount props = count_of(response.body);
  server.slots = props.slots;
  server.slot_tokens = props.slot_tokens;
  // Read after the probe, which may have opened a connection of its own.
  server.connections_at_count = platform::http_connections_opened(base);
  server.told_props = false;
  check_room_for_prefix(server, props.slots);
  return props.slots;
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
  // leaves the prefixes refused for theirs, and the trained context, as they
  // stand.
  if (!context_refusal(response)) {
    for (PrefixRecord& prefix : server.prefixes) prefix.hash.reset();
    server.trained_asked = false;
  }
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
      line += "; " + context_advice(server_base, Holding::prompt, refusal->prompt_tokens, refusal->slot_tokens).text;
    platform::log_line(line);
  }
  return false;
}

std::optional<ContextRefusal> context_refusal(const platform::HttpResponse& response) {
  if (response.status != 400) return std::nullopt;
  // Current builds give the counts beside the message; older ones only in
  // its words, or not at all.
  if (std::optional<platform::JsonValue> root = platform::json_parse(response.body)) {
    const platform::JsonValue* error = platform::json_member_of(*root, "error", platform::JsonKind::object);
    if (error && platform::json_string_member(*error, "type") == kContextExceededType) {
      const auto count = [&](std::string_view name) {
        return std::clamp<int64_t>(platform::json_int_member(*error, name).value_or(0), 0, kMaxTokens);
      };
      const int64_t prompt_tokens = count("n_prompt_tokens");
      const int64_t slot_tokens = count("n_ctx");
      if (prompt_tokens > 0 && slot_tokens > 0) return ContextRefusal{prompt_tokens, slot_tokens};
    }
  }
  const std::string words = server_words(response.body);
  if (words.find(kContextExceeded) == std::string::npos) return std::nullopt;
  return ContextRefusal{count_after(words, "request ("), count_after(words, "context size (")};
}

std::optional<SlotCut> slot_cut(std::string_view server_base, const platform::HttpResponse& response,
                                int64_t max_tokens) {
  if (response.status != 200) return std::nullopt;
  const std::optional<platform::JsonValue> root = platform::json_parse(response.body);
  if (!root || root->kind != platform::JsonKind::object) return std::nullopt;
  const auto count = [](const platform::JsonValue& of, std::string_view name) {
    return std::clamp<int64_t>(platform::json_int_member(of, name).value_or(0), 0, kMaxTokens);
  };
  // A raw completion says so itself.
  if (const platform::JsonValue* truncated = platform::json_member(*root, "truncated")) {
    if (truncated->kind != platform::JsonKind::boolean || !truncated->boolean) return std::nullopt;
    return SlotCut{count(*root, "tokens_evaluated"), count(*root, "tokens_predicted")};
  }
  // A chat answer ends with "length" at its max_tokens as well as where the
  // slot was full; the counts tell the one from the other, and from the
  // server's own limit of tokens, where the slot's size is known (while the
  // server cannot have been restarted since /props gave it).
  const platform::JsonValue* choices = platform::json_member_of(*root, "choices", platform::JsonKind::array);
  if (!choices || choices->items.empty() || choices->items.front().kind != platform::JsonKind::object)
    return std::nullopt;
  if (platform::json_string_member(choices->items.front(), "finish_reason") != "length") return std::nullopt;
  const platform::JsonValue* usage = platform::json_member_of(*root, "usage", platform::JsonKind::object);
  const SlotCut cut{usage ? count(*usage, "prompt_tokens") : 0, usage ? count(*usage, "completion_tokens") : 0};
  if (max_tokens >= 0 && (cut.reply_tokens == 0 || cut.reply_tokens >= max_tokens)) return std::nullopt;
  ModelServer& server = server_of(server_base);
  if (kept_count(server) && server.slot_tokens && cut.prompt_tokens + cut.reply_tokens + 1 < *server.slot_tokens)
    return std::nullopt;
  return cut;
}

bool note_reply_cut(std::string_view server_base, std::string_view url, const platform::HttpResponse& response,
                    int64_t max_tokens) {
  const std::optional<SlotCut> cut = slot_cut(server_base, response, max_tokens);
  if (!cut) return false;
  ++cut_reply_count();
  ModelServer& server = server_of(server_base);
  // What the slot held when it was full.
  const int64_t slot_tokens = cut->prompt_tokens + cut->reply_tokens;
  const Advice advice =
      context_advice(server_base, Holding::prompt_and_reply, cut->prompt_tokens, slot_tokens, cut->reply_tokens);
  auto told = std::find_if(server.told_cuts.begin(), server.told_cuts.end(),
                           [&](const std::pair<std::string, std::string>& entry) { return entry.first == url; });
  if (told != server.told_cuts.end() && told->second == advice.key) return true;
  if (told == server.told_cuts.end()) server.told_cuts.emplace_back(std::string(url), advice.key);
  else told->second = advice.key;
  platform::log_line("model server " + base::log_safe(url) +
                     " cut a reply where its slot was full, so what came is only its first part: " + advice.text);
  return true;
}

uint64_t replies_cut() { return cut_reply_count(); }

bool note_prefix_refused(std::string_view server_base, std::string_view kind, uint64_t prefix_hash,
                         const platform::HttpResponse& response) {
  const std::optional<ContextRefusal> refusal = context_refusal(response);
  if (!refusal) return false;
  ModelServer& server = server_of(server_base);
  server.persona_tokens = refusal->prompt_tokens;
  const Advice advice =
      context_advice(server_base, Holding::persona_prompt_and_turn, refusal->prompt_tokens, refusal->slot_tokens);
  // The slot count that the advice took tells first whether the prefix has a
  // slot of its own.
  if (std::optional<int64_t> count = kept_count(server)) check_room_for_prefix(server, *count);
  PrefixRecord& refused = prefix_of(server, kind);
  const std::string told = std::to_string(refusal->slot_tokens) + " " + advice.key;
  if (refused.told_refusal != told) {
    refused.told_refusal = told;
    platform::log_line("tex: model server " + base::log_safe(server_base) +
                       " cannot hold the persona prompt on its slot, so no prefix is cached there: " +
                       refusal_message(response.body) + "; " + advice.text);
  }
  refused.hash = prefix_hash;
  // Read after the telling, whose questions may have opened a connection.
  refused.connections = platform::http_connections_opened(server_base);
  return true;
}

bool prefix_refused(std::string_view server_base, std::string_view kind, uint64_t prefix_hash) {
  PrefixRecord& refused = prefix_of(server_of(server_base), kind);
  if (refused.hash && platform::http_connections_opened(server_base) != refused.connections) refused.hash.reset();
  return refused.hash == prefix_hash;
}

void note_prefix_held(std::string_view server_base, std::string_view kind, int64_t tokens) {
  ModelServer& server = server_of(server_base);
  PrefixRecord& prefix = prefix_of(server, kind);
  prefix.hash.reset();
  prefix.told_refusal.reset();
  prefix.told_full_prompts = 0;
  const int64_t held = std::clamp<int64_t>(tokens, 0, kMaxTokens);
  server.persona_tokens = held;
  // The slot's size comes with the slot count, taken now where it is not
  // kept (a prefix on slot 0 names no slot that needs it).
  if (held > 0 && !kept_count(server)) (void)server_slot_count(server_base);
  if (std::optional<int64_t> count = kept_count(server)) check_room_for_prefix(server, *count);
  check_room_for_turn(server, prefix, held);
}

bool tell_full_prompts(std::string_view server_base, std::string_view kind, PrefixFailure cause) {
  PrefixRecord& prefix = prefix_of(server_of(server_base), kind);
  const uint32_t bit = uint32_t{1} << static_cast<unsigned>(cause);
  if (prefix.told_full_prompts & bit) return false;
  prefix.told_full_prompts |= bit;
  return true;
}

void clear_slot_count_cache() { model_servers().clear(); }

}  // namespace model
