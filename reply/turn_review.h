#pragma once
// The review of a drafted reply, and the answer-now path of a turn whose time
// budget is spent.

#include <string_view>

#include "reply/llm_reply.h"
#include "reply/turn_state.h"

namespace reply {

// Fixed replies of the image tool and of a stopped game run.
inline constexpr std::string_view kImageMadePrefix = "Here you go!\n";
inline constexpr std::string_view kImageRefusedReply = "I can only generate safe-for-work images with Vesk-Gen.";
inline constexpr std::string_view kImageFailedReply =
    "Vesk-Gen's render queue was backed up and timed out \xE2\x80\x94 try asking me again in a moment!";
inline constexpr std::string_view kStoppedRunReply = kStopReply;

// A grade's rank when two drafts are compared: 2 for a passing (or missing)
// grade, 1 for "partial", 0 for anything else.
int review_grade_rank(std::string_view grade);

// Grades `reply` for this turn into turn.grade and turn.grade_why.
void grade_turn_reply(TurnState& turn, std::string_view reply);

// What becomes of a non-empty draft: another round, the final gate, or a
// decided reply (then in outcome.reply_text).
RoundEnd review_draft(TurnState& turn, ReplyOutcome& outcome);

// The turn's reply once the time budget is spent at a round's start.
RoundEnd answer_now(TurnState& turn, ReplyOutcome& outcome);

// The reply a lone vesk_gen call of a round settles, when its result settles
// one: true with reply and grade set.
bool image_tool_reply(TurnState& turn, std::string_view result, std::string& reply);

}  // namespace reply
