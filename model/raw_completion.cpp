/*
 * Runs a conversation as one raw prompt on a prepared prefix slot: turns are appended to
 * `slot.prompt`, sent to the server's `/completion` endpoint on the slot, and the model's answer
 * is appended back so the next round extends the same cached text. Each user turn opens with
 * `assistant_to_user` and closes with `generation_tail`, so the prompt must end where the model's
 * turn ended before a new user turn is added. `final_reply_text` falls back to a full chat call
 * when the slot is not ready.
 */
#include "model/raw_completion.h"

#include <optional>
#include <utility>

#include "env/base/json_escape.h"
#include "env/base/log_text.h"
#include "model/chat_client.h"
#include "model/text_blanks.h"
#include "model/tool_calls.h"
#include "model/turn_markers.h"
#include "platform/file_roots.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/json.h"

namespace model {

namespace {

constexpr std::string_view kReplyTemperature = "0.6";
constexpr std::string_view kPromptLogEnd = "\n=====END=====\n";
// The most tokens one completion generates.
constexpr int64_t kAnswerLimitTokens = 1536;

// Appends to `out` without clearing it. The stop list holds only the slot's own stop text, and a
// grammar is sent only when one is given.
void completion_request_body(const PrefixSlot& slot, int64_t slot_id, std::string_view grammar,
                             std::string_view temperature, std::string& out) {
  out += "{\"prompt\":\"";
  base::json_escape_lite(slot.prompt, out);
  out += "\",\"n_predict\":";
  out += std::to_string(kAnswerLimitTokens);
  out += ",\"repeat_penalty\":1.05,\"repeat_last_n\":64,\"presence_penalty\":0.4,"
         "\"cache_prompt\":true,\"temperature\":";
  out += temperature;
  out += ",\"id_slot\":";
  out += std::to_string(slot_id);
  out += ",\"stop\":[\"";
  base::json_escape_lite(slot.stop, out);
  out += "\"]";
  if (!grammar.empty()) {
    out += ",\"grammar\":\"";
    base::json_escape_lite(grammar, out);
    out += '"';
  }
  out += '}';
}

// The speaker goes through `append_prompt_line` rather than plain concatenation.
std::string closing_note(std::string_view speaker) {
  std::string note = "\n\nWrite your reply to ";
  base::append_prompt_line(speaker, note);
  note += " now, in plain sentences with no JSON and no tool tags, from what you already know and found.";
  return note;
}

}  // namespace

// Runs only when the `NEVO_PROMPT_LOG` setting names a path. Each prompt is followed by the end
// marker, so successive prompts in the appended file stay apart.
void write_prompt_log(const PrefixSlot& slot) {
  std::optional<std::string> path = platform::file_setting("NEVO_PROMPT_LOG");
  if (!path) return;
  // Other people's chat lines and notes: for the owner's eyes only.
  platform::append_file(*path, slot.prompt + std::string(kPromptLogEnd), 0600);
}

void raw_prompt_user_turn(PrefixSlot& slot, std::string_view text) {
  slot.prompt += slot.assistant_to_user;
  append_outside_text(slot, text);
  slot.prompt += slot.generation_tail;
}

// `send_on_slot` may pass a slot id other than `slot.slot_id`, so the body is built inside the
// callback for the id actually used. Fails on an unanswered request, a non-object reply or a
// missing content string.
bool completion_call(PrefixSlot& slot, std::string& out, std::string_view grammar, std::string_view temperature) {
  const platform::HttpResponse answer = send_on_slot(slot.server_base, slot.slot_id, [&](int64_t slot_id) {
    std::string body;
    completion_request_body(slot, slot_id, grammar, temperature, body);
    return json_post(slot.server_base + "/completion", std::move(body));
  });
  const std::string url = slot.server_base + "/completion";
  if (!message_answered(slot.server_base, url, answer)) return false;
  (void)note_reply_cut(slot.server_base, url, answer, kAnswerLimitTokens);
  std::optional<platform::JsonValue> root = platform::json_parse(answer.body);
  if (!root || root->kind != platform::JsonKind::object) return false;
  std::optional<std::string> content = platform::json_string_member(*root, "content");
  if (!content) return false;

  // Reset first, so timings of an earlier answer do not stay when this answer lacks them.
  slot.prompt_n = -1;
  slot.cache_n = -1;
  slot.prompt_ms = -1.0;
  if (const platform::JsonValue* timings = platform::json_member_of(*root, "timings", platform::JsonKind::object)) {
    if (std::optional<int64_t> n = platform::json_int_member(*timings, "prompt_n")) slot.prompt_n = *n;
    if (std::optional<int64_t> n = platform::json_int_member(*timings, "cache_n")) slot.cache_n = *n;
    const platform::JsonValue* ms = platform::json_member(*timings, "prompt_ms");
    if (ms && (ms->kind == platform::JsonKind::integer || ms->kind == platform::JsonKind::floating))
      slot.prompt_ms = ms->floating;
  }
  // The model's turn now stands in the conversation. The stop text is not in
  // the content; the next user turn's piece begins with it. The answer may
  // copy a page's or a message's turn markers: in every later round's prompt
  // they stay text, broken up like any other outside text.
  append_outside_text(slot, *content);
  // The untrimmed content is already in the prompt. A blank answer still fails, and `out` is
  // appended to, not replaced.
  std::string_view trimmed = trim_blanks(*content);
  if (trimmed.empty()) return false;
  out += trimmed;
  return true;
}

// Cuts the prompt back to `mark`, which must lie in 1 to `prompt.size()`; otherwise nothing
// changes. Only the text past `consumed` is added. For example, with mark 500, consumed 12 and 20
// bytes of text, the prompt keeps 500 chars, bytes 12 to 19 are added, then the tail; consumed
// becomes 20 and turns becomes 0.
void prompt_rewind_append(PrefixSlot& slot, int64_t mark, std::string_view text, int64_t& consumed,
                          int64_t& turns) {
  if (!slot.ready || mark <= 0 || static_cast<uint64_t>(mark) > slot.prompt.size()) return;
  slot.prompt.resize(static_cast<std::size_t>(mark));
  std::size_t from = consumed < 0 ? 0 : static_cast<std::size_t>(consumed);
  if (from < text.size()) append_outside_text(slot, text.substr(from));
  slot.prompt += slot.generation_tail;
  consumed = static_cast<int64_t>(text.size());
  turns = 0;
}

// Tool tags are stripped into `out` on both paths. `scratch` holds the raw reply until then.
bool final_reply_text(PrefixSlot& slot, std::string_view chat_url, std::string_view system_text,
                      std::string_view user_text, std::string_view new_text, std::string_view speaker,
                      std::string& out) {
  const std::string note = closing_note(speaker);
  std::string scratch;
  if (slot.ready) {
    const std::string& tail = slot.generation_tail;
    if (!tail.empty() && slot.prompt.ends_with(tail)) {
      // The model has not answered since the user turn was closed: the note
      // joins that turn.
      slot.prompt.resize(slot.prompt.size() - tail.size());
      append_outside_text(slot, std::string(new_text) + note);
      slot.prompt += tail;
    } else {
      raw_prompt_user_turn(slot, std::string(new_text) + note);
    }
    write_prompt_log(slot);
    if (!completion_call(slot, scratch, kPlainReplyGrammar, kReplyTemperature)) return false;
  } else {
    if (!llm_chat_call(chat_url, system_text, std::string(user_text) + note, scratch, "", kReplyTemperature))
      return false;
  }
  strip_tool_tags(scratch, out);
  return true;
}

}  // namespace model
