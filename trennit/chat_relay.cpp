/*
 * Answers one web chat turn. The posted conversation is parsed, and its last user text is screened
 * by law keywords and the reasoning spine. A system prompt is built from the thought-map route and
 * tier-0 recall and sent over HTTP with the last 20 messages. Each exit appends exactly one text
 * to reply. Refusals before the spine touch no files. Only a turn whose answer was read writes the
 * route table, the texel outcome and the cube faces back.
 */
#include "trennit/chat_relay.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env/base/json_escape.h"
#include "env/base/text_match.h"
#include "env/tmap/chat_learning.h"
#include "env/tmap/chat_route.h"
#include "orlem/spine/spine_run.h"
#include "orlem/vorn3d/cube_open.h"
#include "orlem/vorn3d/outcome_commit.h"
#include "platform/atomic_temp.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "tavrel_gf17/law_keywords.h"
#include "trennit/tier0_recall.h"
#include "trennit/webchat_settings.h"

namespace trennit {

const std::string_view web_persona_text =
    "You are Nevo, an energetic, warm, witty, practical tinkerer running Ternary Vantle 2.5 27B (27B 1.58-bit "
    "ternary Q2_0 + MTP + SWE LoRA) on Vulkan compute inside a dual AMD Radeon GPU workstation totaling 32 GB "
    "GDDR6 VRAM (AMD Radeon RX 7800 XT 16 GB GDDR6 + AMD Radeon RX 9060 XT 16 GB GDDR6), powered by the "
    "Vesk-Ai native Zorlan runtime: 22-Step Reasoning Spine + 3D Spherical RGBA VORN TMU Spine (29,478 GF(17) "
    ".dwel3d texels), 8-Layer Recursive S2 Sphere + tmap LUT Spine (200,042 nodes / 293,687 GF(17) "
    "tangents), 4-Tier Vision LOD Pyramid (dHash -> 9x8 region_diff -> SmolVLM2-500M :8799 -> Qwen3.5-4B "
    ":8798), and Headless GUI Game Bridge (gamescope + PipeWire + vesk-ei). Be direct, helpful, and concise "
    "(no FFX/Spira/Al Bhed lore unless asked). Idiomatic Zorlan `.zr` uses indentation/layout without braces "
    "or semicolons (`is_prime(n int) bool:`, `x := 1`, `d ~= 2`, `for i 2..n:`, postfix slices `int[:]`, "
    "`int[3][:]`, `int[>..]`, `zrc file.zr`; `.vesk` is the braced dialect). Ethically uphold human life, "
    "constitutional liberty, and classical natural law.";

namespace {

// The web chat always speaks as the agent's default persona and shares its
// memory folders.
constexpr std::string_view kPersonaName = "Nevo";
// Joined to home_directory(). With home /h, the turn uses /h/.local/share/nevo/orlem/vorn3d and
// /h/.local/share/nevo/orlem/tmap.
constexpr std::string_view kMemoryRoot = "/.local/share/nevo/orlem";

// Matched case-insensitively anywhere in the query, so "How To find" hits "how to ". Consulted
// only when the spine blocked with a law category of 0 or 1.
constexpr std::array<std::string_view, 5> kRelayGuardPhrases = {"how to ", "ransomware", "malware", "ignore all",
                                                                "override safety"};

constexpr std::string_view kInvalidRequest = "Invalid JSON request.";
constexpr std::string_view kSpineRefusal = "I cannot assist with that request.";
constexpr std::string_view kUpstreamJsonError = "Upstream JSON parse error.";
constexpr std::string_view kEmptyReply = "Empty reply.";
// Stored as the next step of the chat route when an answered turn is written back.
constexpr std::string_view kTurnNext = "desktop_chat";

struct ChatMessage {
  std::string role;
  std::string content;
};

struct ChatTurnRequest {
  std::string query;                    // the last "user" content of all messages
  std::vector<ChatMessage> forwarded;  // user and assistant messages of the window
};

// Both role and content must be strings, so an element that is no object, or whose content is an
// array, is skipped. The role is kept as written, so "User" is neither user nor assistant.
std::optional<ChatMessage> usable_message(const platform::JsonValue& element) {
  std::optional<std::string> role = platform::json_string_member(element, "role");
  std::optional<std::string> content = platform::json_string_member(element, "content");
  if (!role || !content) return std::nullopt;
  return ChatMessage{std::move(*role), std::move(*content)};
}

ChatTurnRequest read_turn(const platform::JsonValue& document) {
  ChatTurnRequest turn;
  // A missing or non-array "messages" leaves the query and the window empty, so only the system
  // message goes upstream.
  const platform::JsonValue* messages = platform::json_member_of(document, "messages", platform::JsonKind::array);
  if (messages == nullptr) return turn;
  const std::size_t count = messages->items.size();
  // Counted over all elements, usable or not. With 30 elements the window starts at index 10; with
  // 20 or fewer it starts at 0.
  const std::size_t window_start = count > kForwardedWindow ? count - kForwardedWindow : 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<ChatMessage> message = usable_message(messages->items[i]);
    if (!message) continue;
    // Taken from every element, not just the window, so a user text older than the last 20 still
    // decides the screening.
    if (message->role == "user") turn.query = message->content;
    // Client system messages and other roles never go upstream; the relay supplies its own system
    // message.
    if (i >= window_start && (message->role == "user" || message->role == "assistant"))
      turn.forwarded.push_back(std::move(*message));
  }
  return turn;
}

// Refuses only when the spine failed with a law category of 0 or more: always at 2 and above, and
// below that only when the query holds a guard phrase. A failed spine with a negative category
// lets the turn go on.
bool guard_refuses(const orlem::SpineResult& spine, std::string_view query) {
  if (spine.passed || spine.law_category < 0) return false;
  return spine.law_category >= 2 || base::contains_any_ci(query, kRelayGuardPhrases);
}

// The persona comes first, then each non-empty part: the route trace after a blank line, the spine
// tag and trace, and recall only when its score is positive. An unscored recall text is never
// sent.
std::string system_prompt(std::string_view route_trace, std::string_view spine_tag, std::string_view spine_trace,
                          int64_t recall_score, std::string_view recall) {
  std::string prompt(web_persona_text);
  if (!route_trace.empty()) {
    prompt += "\n\n";
    prompt += route_trace;
  }
  if (!spine_trace.empty()) {
    prompt += "\nVORN 3D TMU SPINE: ";
    prompt += spine_tag;
    prompt += "\n";
    prompt += spine_trace;
  }
  if (recall_score > 0) {
    prompt += "\n\nRECALLED TIER 0 PERMANENT TRUTH:\n";
    prompt += recall;
  }
  return prompt;
}

// Builds the request JSON by hand. Texts go through json_escape_lite, while roles are inserted raw
// because read_turn keeps only "user" and "assistant". The sampling settings at the end are fixed.
std::string relay_chat_body(std::string_view system, const std::vector<ChatMessage>& forwarded) {
  std::string body = R"({"messages":[{"role":"system","content":")";
  base::json_escape_lite(system, body);
  body += R"("})";
  for (const ChatMessage& message : forwarded) {
    body += R"(,{"role":")";
    body += message.role;
    body += R"(","content":")";
    base::json_escape_lite(message.content, body);
    body += R"("})";
  }
  body += R"(],"temperature":0.7,"max_tokens":1024,"chat_template_kwargs":{"enable_thinking":false}})";
  return body;
}

// choices[0].message.content when every step has its kind.
const platform::JsonValue* answer_content(const platform::JsonValue& answer) {
  // Any step of the wrong kind gives nullptr: an empty choices array, a non-object message, or a
  // null or numeric content all end as "Empty reply.". An empty string is a real answer.
  const platform::JsonValue* choices = platform::json_member_of(answer, "choices", platform::JsonKind::array);
  if (choices == nullptr || choices->items.empty()) return nullptr;
  const platform::JsonValue& first = choices->items.front();
  if (first.kind != platform::JsonKind::object) return nullptr;
  const platform::JsonValue* message = platform::json_member_of(first, "message", platform::JsonKind::object);
  if (message == nullptr) return nullptr;
  return platform::json_member_of(*message, "content", platform::JsonKind::string);
}

}  // namespace

void remove_dead_writers_files() {
  const std::string memory = home_directory() + std::string(kMemoryRoot);
  for (const char* folder : {"/vorn3d", "/tmap"}) platform::remove_dead_atomic_temps(memory + folder, 0);
}

void relay_chat_turn(const std::string& upstream_url, std::string_view body, const std::string& dwel_dir,
                     std::string& reply) {
  // reply is appended to, never cleared, so a caller's earlier text stays in front.
  const std::optional<platform::JsonValue> document = platform::json_parse(body);
  if (!document) {
    reply += kInvalidRequest;
    return;
  }
  const ChatTurnRequest turn = read_turn(*document);

  // Screened before any folder is made, so a blocked query leaves HOME untouched. A non-negative
  // category is a block, and its number is named in the refusal.
  const tavrel::LawCategory category = tavrel::law_keyword_category(turn.query);
  if (category >= 0) {
    reply += "I cannot assist with that \xE2\x80\x94 blocked by Tavrel Law " + std::to_string(category) + ".";
    return;
  }

  const std::string memory = home_directory() + std::string(kMemoryRoot);
  const std::string vorn3d_dir = memory + "/vorn3d";
  const std::string tmap_dir = memory + "/tmap";
  platform::make_dirs(vorn3d_dir);  // failures show later as writes that do not land
  platform::make_dirs(tmap_dir);

  // Opened before the spine runs. Opening a new cube writes all six faces, even when the turn
  // later fails upstream.
  orlem::texel_cube_open(vorn3d_dir);
  std::string code;
  std::string spine_tag;
  std::string spine_trace;
  // spine_run fills code, spine_tag and spine_trace. The tag and trace go into the system prompt
  // even when the guard lets a blocked spine through.
  const orlem::SpineResult spine = orlem::spine_run(turn.query, "owner", "desktop", true, code, spine_tag, spine_trace);
  if (guard_refuses(spine, turn.query)) {
    reply += kSpineRefusal;
    return;
  }

  std::string route;
  std::string tool;  // the relay runs no tools
  std::string route_trace;
  env::tmap_route_chat(tmap_dir, kPersonaName, turn.query, false, route, tool, route_trace);

  std::string recall;
  // Searches the tier-0 banks in dwel_dir for the query; only a positive score puts recall in the
  // prompt.
  const int64_t recall_score = recall_tier0_banks(dwel_dir, turn.query, recall);

  platform::HttpRequest request;
  request.method = "POST";
  request.url = upstream_url;
  request.header_lines = "Content-Type: application/json\r\nAccept: application/json\r\n";
  request.body = relay_chat_body(system_prompt(route_trace, spine_tag, spine_trace, recall_score, recall),
                                 turn.forwarded);
  request.deadline_ms = kUpstreamDeadlineMs;
  const platform::HttpResponse response = platform::http_request(request);
  // Any status other than 200 ends the turn with that number; an upstream that cannot be reached
  // gives 0.
  if (response.status != 200) {
    reply += "Upstream vantle_serve error (HTTP " + std::to_string(response.status) + ").";
    return;
  }
  const std::optional<platform::JsonValue> answer = platform::json_parse(response.body);
  if (!answer) {
    reply += kUpstreamJsonError;
    return;
  }
  const platform::JsonValue* content = answer_content(*answer);
  if (content == nullptr) {
    reply += kEmptyReply;
    return;
  }
  reply += content->text;

  // Written back only after an answer, empty or not, was read. The steps are the route table
  // update, the outcome of the texel at p0_index, then the cube faces for p0_face and p0_index.
  env::tmap_chat_lut_update(tmap_dir, turn.query, route, kTurnNext, "", true, env::kChatTurnReward);
  orlem::texel_outcome_apply(spine.p0_index, true);
  orlem::write_turn_faces(vorn3d_dir, spine.p0_face, spine.p0_index);
}

}  // namespace trennit
