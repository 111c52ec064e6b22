#include "reply/turn_prompt.h"

#include "env/base/json_escape.h"
#include "env/base/text_match.h"
#include "model/chat_client.h"
#include "model/model_server.h"
#include "model/raw_completion.h"
#include "model/tool_schemas.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/socketio_client.h"
#include "platform/utf8.h"
#include "reply/chat_turns.h"
#include "skarvel/session/deferred_events.h"
#include "skarvel/session/history_poll.h"

namespace reply {
namespace {

constexpr std::string_view kTemperature = "0.6";
constexpr std::string_view kRecentChatHeader = "RECENT CHANNEL CHAT (oldest to newest):\n";
constexpr double kImageBudgetSeconds = 235;
constexpr double kSubagentBudgetSeconds = 115;
constexpr double kBudgetSeconds = 95;
// From this many tool actions on, outside a game session, the answer may not
// open with a tag either: it is time to write the reply.
constexpr int64_t kPlainReplyAfterActions = 4;

// While the bot works the chat link stays alive: what arrived waits for the
// event loop, the heartbeat's history requests go on, and the channel sees the
// bot typing.
void keep_link_alive(TurnState& turn) {
  platform::SioLink& link = turn.chat->link;
  (void)platform::sio_poll(link);
  (void)skarvel::get_messages_after(link);
  std::string name, payload;
  while (platform::sio_take_event(link, name, payload) == 0) {
    skarvel::defer_event(name, payload);
    name.clear();
    payload.clear();
  }
  std::string typing = "{\"code\":\"";
  base::json_escape_lite(turn.chat->channel_code, typing);
  typing += "\"}";
  (void)platform::sio_emit(link, "typing", typing);
}

bool raw_generation(TurnState& turn) {
  model::PrefixSlot& slot = turn.prefix_slot;
  if (turn.turns > 0) {
    model::raw_prompt_user_turn(slot, std::string_view(turn.user_text).substr(static_cast<std::size_t>(turn.consumed)));
  }
  turn.consumed = static_cast<int64_t>(turn.user_text.size());
  const std::size_t tail = slot.generation_tail.size();
  turn.mark = static_cast<int64_t>(slot.prompt.size() >= tail ? slot.prompt.size() - tail : 0);
  model::write_prompt_log(slot);
  const bool plain = turn.tool_actions >= kPlainReplyAfterActions && !turn.in_game_session;
  const double started = platform::mono_seconds();
  if (!model::completion_call(slot, turn.answer, plain ? model::kPlainReplyGrammar : model::kNoBraceGrammar,
                              kTemperature)) {
    return false;
  }
  ++turn.turns;
  turn_log(turn, " [tex step=" + std::to_string(turn.round) + " prompt_n=" + std::to_string(slot.prompt_n) +
                     " cache_n=" + std::to_string(slot.cache_n) + " prompt_ms=" + platform::format_double(slot.prompt_ms) +
                     " total_s=" + platform::format_double(platform::mono_seconds() - started) + "]");
  return true;
}

}  // namespace

double turn_budget_seconds(const TurnState& turn) {
  if (turn.route_tool == "vesk_gen" || base::contains_ci(turn.tool_log, "vesk_gen")) return kImageBudgetSeconds;
  if (base::contains_ci(turn.tool_log, "delegate_subagent")) return kSubagentBudgetSeconds;
  return kBudgetSeconds;
}

void open_prompt(TurnState& turn) {
  const double began = platform::mono_seconds();
  turn.prefix_slot = model::PrefixSlot{};
  turn.prefix_slot.slot_id = model::prefix_slot_for(turn.bot_name, turn.model_base_url);
  turn.transcript_tail = base::records_tail(turn.transcript, kTranscriptTailBytes);
  const std::string tools = model::tool_schemas(turn.in_game_session);
  const std::string_view kind = turn.in_game_session ? "game" : "chat";
  if (model::prepare_prefix_slot(turn.prefix_slot, turn.model_base_url, turn.prefix_slot.slot_id, turn.bot_name, kind,
                                 turn.system_text, tools)) {
    recent_chat_lines(turn.prefix_slot, turn.lead_text, turn.transcript_tail, turn.bot_name, turn.message_lines);
  } else {
    std::string full;
    if (!turn.transcript_tail.empty()) full = std::string(kRecentChatHeader) + base::records_text(turn.transcript_tail) + "\n";
    turn.user_text.insert(0, full);
    // Told once for each cause, as the cause's own reason is, and again once
    // a prefix of this kind was held there in between.
    if (model::tell_full_prompts(turn.model_base_url, kind, turn.prefix_slot.failure))
      turn_log(turn, " tex: prefix slot unavailable, sending full prompts");
  }
  turn.consumed = static_cast<int64_t>(turn.user_text.size());
  turn.turns = 0;
  turn_log(turn, " [tex open " + platform::format_double(platform::mono_seconds() - began) + " s]");
  turn.turn_start = platform::mono_seconds();
}

RoundStart start_round(TurnState& turn) {
  if (turn.live_link && turn.chat != nullptr) keep_link_alive(turn);
  if (platform::mono_seconds() - turn.turn_start > turn_budget_seconds(turn) && !turn.forced_act) {
    return RoundStart::out_of_time;
  }
  turn.answer.clear();
  turn.answer_cut = false;
  if (turn.forced_act) {
    // No model call in this round: a note given here leaves the raw prompt alone.
    turn.mark = 0;
    turn.forced_act = false;
    return RoundStart::forced_act;
  }
  const uint64_t cuts = model::replies_cut();
  const bool answered =
      turn.prefix_slot.ready
          ? raw_generation(turn)
          : model::llm_chat_call(turn.model_chat_url, turn.system_text, turn.user_text, turn.answer, "", kTemperature);
  turn.answer_cut = model::replies_cut() != cuts;
  return answered ? RoundStart::answer : RoundStart::failed;
}

}  // namespace reply
