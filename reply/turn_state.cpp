/*
 * Per-turn helpers over TurnState: each adapter helper uses the recorded replay when one is set
 * and otherwise the live chat adapter, plus the turn's log line, its tool-log entry and the
 * harness note that rewinds the raw prompt.
 */
#include "reply/turn_state.h"

#include "env/base/log_text.h"
#include "model/raw_completion.h"
#include "platform/output.h"
#include "tools/channel_history.h"
#include "tools/replay_channel_history.h"

namespace reply {

env::AgentNames turn_agent_names(const TurnState& turn) {
  return {.persona = turn.bot_name, .account = turn.chat != nullptr ? std::string_view(turn.chat->self_username) : ""};
}

std::string adapter_game_account(const TurnState& turn) {
  if (turn.replay != nullptr) return turn.replay->game_account;
  // With no line feed, find returns npos and substr keeps the whole users text.
  const std::string_view users = turn.chat->users_text;
  return std::string(users.substr(0, users.find('\n')));
}

bool adapter_channel_history(TurnState& turn, std::string_view query_text, bool from_message, std::string& out) {
  if (turn.replay != nullptr) {
    return tools::replay_channel_history(turn.replay->game_text, query_text, from_message, out);
  }
  return tools::channel_history(*turn.chat, query_text, from_message, out);
}

env::EnvAdapter adapter_game_env(TurnState& turn) {
  return turn.replay != nullptr ? env::replay_env_adapter(*turn.replay) : env::channel_env_adapter(*turn.chat);
}

std::string step_note(const TurnState& turn) { return " [step=" + std::to_string(turn.round); }

void turn_log(const TurnState& turn, std::string_view note) {
  std::string line(turn.bot_name);
  line += note;
  platform::log_line(line);
}

void tool_log_entry(TurnState& turn, std::string_view name, std::string_view argument, std::string_view result) {
  std::string& log = turn.tool_log;
  // Each part goes through append_prompt_line, which keeps one entry per tool call.
  log += "- ";
  base::append_prompt_line(name, log);
  log += '(';
  base::append_prompt_line(argument, log);
  log += ") -> ";
  base::append_prompt_line(result, log);
  log += '\n';
}

void give_harness_note(TurnState& turn, std::string_view note) {
  turn.user_text += note;
  // Rewinds the raw prompt using the turn's slot, mark and counters, which the prompt phase must
  // have set.
  model::prompt_rewind_append(turn.prefix_slot, turn.mark, turn.user_text, turn.consumed, turn.turns);
}

}  // namespace reply
