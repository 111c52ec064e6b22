#include "model/prefix_slot.h"

#include <optional>
#include <utility>

#include "env/base/ascii.h"
#include "env/base/json_escape.h"
#include "model/chat_client.h"
#include "model/model_server.h"
#include "model/text_blanks.h"
#include "model/turn_markers.h"
#include "platform/bounded_file.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/output.h"

namespace model {

namespace {

constexpr int64_t kTemplateDeadlineMs = 125000;
// The hash file holds one decimal number; anything longer is not one.
constexpr std::size_t kHashFileMaxBytes = 64;
constexpr uint64_t kHashStart = 1469598103934665603ULL;
constexpr uint64_t kHashPrime = 1099511628211ULL;
constexpr int kNotSupported = 501;

// Servers that answered a slot action with 501: one started without a slot
// save path (its default) or one that cannot save slots at all. Asking again
// would only cost every turn a warm-up that cannot be saved.
std::vector<std::string>& servers_without_slot_saves() {
  static std::vector<std::string> servers;
  return servers;
}

bool saves_no_slots(std::string_view server_base) {
  for (const std::string& server : servers_without_slot_saves())
    if (server == server_base) return true;
  return false;
}

// The request goes to the slot the server uses for the one asked, from its
// slot count as it stands when the request goes out; the record's slot_id
// becomes the slot it named.
platform::HttpResponse slot_request(PrefixSlot& slot, int64_t asked, std::string_view action) {
  // The name holds only [A-Za-z0-9._-]; escaping keeps a hand-filled record
  // from breaking the body all the same.
  std::string body = "{\"filename\":\"";
  base::json_escape_lite(slot.slot_file, body);
  body += "\"}";
  slot.slot_id = asked;
  const platform::HttpResponse response = send_on_slot(slot.server_base, slot.slot_id, [&](int64_t slot_id) {
    return json_post(slot.server_base + "/slots/" + std::to_string(slot_id) + "?action=" + std::string(action), body);
  });
  // An older build restarted with fewer slots answers "Invalid slot ID" to a
  // slot it no longer has: the refusal has the slot count taken anew.
  (void)server_answered(slot.server_base, response);
  if (response.status == kNotSupported && !saves_no_slots(slot.server_base)) {
    servers_without_slot_saves().push_back(slot.server_base);
    platform::log_line("tex: model server " + slot.server_base +
                       " refuses slot actions (501), so no prefix is cached there: full prompts from now on");
  }
  return response;
}

// A save of an empty slot (another request emptied it meanwhile) answers 200
// with "n_saved":0 and leaves a file that would restore nothing; restoring
// such a file answers 200 with "n_restored":0 and leaves the slot empty. The
// count is that member; an answer without it is taken at its word.
bool moved_something(const platform::HttpResponse& answer, std::string_view count) {
  if (answer.status != 200) return false;
  std::optional<platform::JsonValue> root = platform::json_parse(answer.body);
  if (!root) return true;
  const platform::JsonValue* moved = platform::json_member(*root, count);
  if (moved == nullptr) return true;
  if (moved->kind == platform::JsonKind::integer) return moved->integer > 0;
  return moved->kind == platform::JsonKind::floating && moved->floating > 0;
}

// The tokens an answer of 200 counts in that member ("tokens_evaluated" of a
// warm-up, "n_restored" of a restore); 0 when it gives none.
int64_t tokens_in(const platform::HttpResponse& answer, std::string_view count) {
  std::optional<platform::JsonValue> root = platform::json_parse(answer.body);
  if (!root || root->kind != platform::JsonKind::object) return 0;
  return platform::json_int_member(*root, count).value_or(0);
}

// The server joins the name to its slot folder, so only [A-Za-z0-9._-] may
// reach it, and no leading dot (no "..", no hidden file).
std::string safe_slot_file_name(std::string_view name) {
  std::string safe(name);
  for (char& byte : safe) {
    bool allowed = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                   (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte == '-';
    if (!allowed) byte = '_';
  }
  if (!safe.empty() && safe.front() == '.') safe.front() = '_';
  return safe;
}

std::string slot_file_for(std::string_view bot_name, std::string_view kind) {
  std::optional<std::string> chosen = platform::env_nonempty("NEVO_TEX_FILE");
  if (chosen) return safe_slot_file_name(*chosen);
  return safe_slot_file_name(base::lowered_ascii(bot_name) + "-" + std::string(kind) + ".bin");
}

// Empty without a HOME: no hash file is then read or written.
std::string hash_file_dir(std::string_view bot_name) {
  std::optional<std::string> home = platform::env_nonempty("HOME");
  if (!home) return "";
  return *home + "/.local/share/" + base::lowered_ascii(bot_name);
}

bool pieces_fit(const PrefixSlot& slot) {
  return slot.generation_tail.size() <= kTurnPieceMaxBytes && slot.assistant_to_user.size() <= kTurnPieceMaxBytes &&
         slot.user_to_assistant.size() <= kTurnPieceMaxBytes && slot.stop.size() <= kStopMaxBytes;
}

// Cuts the two renderings into the record's pieces; false when the markers
// are missing or out of order.
bool cut_pieces(PrefixSlot& slot, std::string_view first, std::string_view second) {
  const std::size_t marker = kFirstUserMarker.size();
  std::size_t u1 = first.find(kFirstUserMarker);
  std::size_t a = second.find(kModelMarker);
  std::size_t u2 = second.find(kFirstUserMarker);
  if (u1 == std::string_view::npos || a == std::string_view::npos) return false;
  // The first second-user marker, wherever it stands: one before the model's
  // turn means a template that does not keep the turns in order.
  std::size_t v = second.find(kSecondUserMarker);
  // Each piece must lie between two whole markers.
  if (v == std::string_view::npos || v < a + marker) return false;
  if (u2 == std::string_view::npos || u2 + marker > a) return false;
  slot.prefix_text = std::string(first.substr(0, u1));
  slot.generation_tail = std::string(first.substr(u1 + marker));
  slot.assistant_to_user = std::string(second.substr(a + marker, v - (a + marker)));
  slot.user_to_assistant = std::string(second.substr(u2 + marker, a - (u2 + marker)));
  slot.stop = slot.assistant_to_user.substr(0, slot.assistant_to_user.find('\n'));
  return true;
}

// Evaluates the prefix on the slot and saves it, each request on the slot
// the server uses for the one asked; tokens becomes the prefix's as the
// server counted them. A prefix too long for the slot is told and noted
// under its kind and hash.
bool warm_and_save(PrefixSlot& slot, int64_t asked, std::string_view kind, uint64_t hash, int64_t& tokens) {
  slot.slot_id = asked;
  const platform::HttpResponse warmed = send_on_slot(slot.server_base, slot.slot_id, [&](int64_t slot_id) {
    std::string body = "{\"prompt\":\"";
    base::json_escape_lite(slot.prefix_text, body);
    body += "\",\"n_predict\":0,\"cache_prompt\":true,\"id_slot\":";
    body += std::to_string(slot_id);
    body += '}';
    return json_post(slot.server_base + "/completion", std::move(body));
  });
  if (!server_answered(slot.server_base, warmed)) {
    slot.failure = note_prefix_refused(slot.server_base, kind, hash, warmed) ? PrefixFailure::refused_for_size
                                                                              : PrefixFailure::not_warmed;
    return false;
  }
  tokens = tokens_in(warmed, "tokens_evaluated");
  if (moved_something(slot_request(slot, asked, "save"), "n_saved")) return true;
  slot.failure = saves_no_slots(slot.server_base) ? PrefixFailure::no_slot_saves : PrefixFailure::not_saved;
  return false;
}

}  // namespace

void forget_servers_without_slot_saves() { servers_without_slot_saves().clear(); }

int64_t prefix_slot_for(std::string_view bot_name, std::string_view model_base) {
  return base::lowered_ascii(bot_name) == "nevo" && model_base.find(":8807") != std::string_view::npos ? 1 : 0;
}

bool apply_template(std::string_view server_base, const std::vector<ChatMessage>& messages,
                    std::string_view tools, std::string& out) {
  std::string body = "{\"messages\":[";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) body += ',';
    body += "{\"role\":\"";
    base::json_escape_lite(messages[i].role, body);
    body += "\",\"content\":\"";
    base::json_escape_lite(messages[i].content, body);
    body += "\"}";
  }
  body += ']';
  if (!tools.empty()) {
    body += ",\"tools\":";
    body += tools;
  }
  body += ",\"chat_template_kwargs\":{\"enable_thinking\":false}}";

  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::string(server_base) + "/apply-template";
  request.header_lines = std::string(kJsonHeaders);
  request.body = std::move(body);
  request.deadline_ms = kTemplateDeadlineMs;
  request.max_body_bytes = kMaxModelAnswerBytes;
  platform::HttpResponse response = platform::http_request(request);
  if (!server_answered(server_base, response)) return false;
  std::optional<platform::JsonValue> root = platform::json_parse(response.body);
  if (!root || root->kind != platform::JsonKind::object) return false;
  std::optional<std::string> prompt = platform::json_string_member(*root, "prompt");
  if (!prompt) return false;
  out += *prompt;
  return true;
}

bool slot_action(const PrefixSlot& slot, std::string_view action) {
  PrefixSlot named = slot;
  return slot_request(named, slot.slot_id, action).status == 200;
}

uint64_t prefix_hash(std::string_view text) {
  uint64_t value = kHashStart;
  for (char byte : text) {
    value ^= static_cast<unsigned char>(byte);
    value *= kHashPrime;
  }
  return value;
}

bool prepare_prefix_slot(PrefixSlot& slot, std::string_view server_base, int64_t slot_id,
                         std::string_view bot_name, std::string_view kind, std::string_view system_text,
                         std::string_view tools) {
  slot.server_base = std::string(server_base);
  slot.slot_id = slot_id;
  slot.ready = false;
  slot.failure = PrefixFailure::unusable;
  if (server_base.size() > kServerBaseMaxBytes) return false;
  slot.failure = PrefixFailure::no_slot_saves;
  if (saves_no_slots(server_base)) return false;
  note_prefix_slot(server_base, slot_id);

  // The server renders the system text into the raw prompt as it stands.
  std::string system;
  break_special_tokens(system_text, system);
  std::string first;
  slot.failure = PrefixFailure::no_template;
  if (!apply_template(server_base, {{"system", system}, {"user", kFirstUserMarker}}, tools, first)) return false;
  std::string second;
  if (!apply_template(server_base,
                      {{"system", "S"}, {"user", kFirstUserMarker}, {"assistant", kModelMarker}, {"user", kSecondUserMarker}},
                      "", second))
    return false;
  slot.failure = PrefixFailure::bad_template;
  if (!cut_pieces(slot, first, second)) return false;
  slot.failure = PrefixFailure::unusable;
  if (!pieces_fit(slot)) return false;

  const uint64_t hash_value = prefix_hash(slot.prefix_text);
  const std::string hash = std::to_string(hash_value);
  slot.slot_file = slot_file_for(bot_name, kind);
  if (slot.slot_file.empty() || slot.slot_file.size() > kSlotFileMaxBytes) return false;
  // Its slot could not hold this prefix, and the server cannot have been
  // restarted since with more room: neither a restore nor a warm-up would fit.
  slot.failure = PrefixFailure::refused_for_size;
  if (prefix_refused(server_base, kind, hash_value)) return false;

  const std::string dir = hash_file_dir(bot_name);
  const std::string hash_path = dir.empty() ? "" : dir + "/tex-" + std::string(kind) + ".hash";
  const platform::BoundedFile saved =
      hash_path.empty() ? platform::BoundedFile{} : platform::read_file_bounded(hash_path, kHashFileMaxBytes);
  if (saved.status == platform::FileRead::ok && trim_blanks(saved.bytes) == hash) {
    const platform::HttpResponse restored = slot_request(slot, slot_id, "restore");
    if (moved_something(restored, "n_restored")) {
      slot.failure = PrefixFailure::none;
      slot.ready = true;
      note_prefix_held(server_base, kind, tokens_in(restored, "n_restored"));
      return true;
    }
    slot.failure = PrefixFailure::no_slot_saves;
    if (saves_no_slots(server_base)) return false;
  }

  int64_t tokens = 0;
  if (!warm_and_save(slot, slot_id, kind, hash_value, tokens)) return false;
  slot.failure = PrefixFailure::none;
  if (!hash_path.empty() && platform::make_dirs(dir)) platform::write_file_atomic(hash_path, hash);
  platform::log_line("tex: saved prefix " + slot.slot_file + " (" + std::to_string(slot.prefix_text.size()) +
                     " chars) to disk");
  slot.ready = true;
  note_prefix_held(server_base, kind, tokens);
  return true;
}

}  // namespace model
