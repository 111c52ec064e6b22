#pragma once
// The tool-calling loop: what becomes of the model's answer in a round. Calls
// it names pass the loop's guards, run, and go back to the model as tool
// responses for the next round; an answer without calls is cleaned into the
// draft for the review.

#include "reply/llm_reply.h"
#include "reply/turn_state.h"

namespace reply {

// Budgets of a tool's response in the user text, in bytes.
inline constexpr std::size_t kWebSearchResponseBytes = 1400;
inline constexpr std::size_t kChannelHistoryResponseBytes = 4377;
inline constexpr std::size_t kSubagentResponseBytes = 3177;
inline constexpr std::size_t kToolResponseBytes = 2200;

inline constexpr std::string_view kFailedFetchResult =
    "(failed: empty or HTTP error. Try a different URL/path or use what you already have.)";

// Reads turn.answer of turn.round: next_round after tool calls or a note,
// draft_written with a non-empty turn.draft, reply_decided with the reply in
// outcome, no_reply when nothing can come of it any more.
RoundEnd read_answer(TurnState& turn, ReplyOutcome& outcome);

}  // namespace reply
