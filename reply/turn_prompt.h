#pragma once
// The turn's conversation with the model: the prompt opened once (the persona's
// cached prefix on a server slot when it can be prepared, full chat-completions
// prompts otherwise), and the start of every round: the chat link kept alive,
// the typing frame, the time budget, a forced act, and the model's answer.

#include "reply/turn_state.h"

namespace reply {

inline constexpr std::size_t kTranscriptTailBytes = 1777;

// Seconds a turn may take from its opened prompt: 235 for image generation,
// 115 once a subagent ran, else 95.
double turn_budget_seconds(const TurnState& turn);

// Prepares the slot (or falls back to full prompts), fills the raw prompt or
// puts the recent chat in front of user_text, and starts the time budget.
void open_prompt(TurnState& turn);

enum class RoundStart {
  answer,       // the model's answer of the round is in turn.answer
  forced_act,   // no model call: the round runs act with the forced text
  out_of_time,  // the budget is spent: the answer-now path follows
  failed,       // the model call failed: the turn has no reply
};

RoundStart start_round(TurnState& turn);

}  // namespace reply
