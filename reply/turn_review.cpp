#include "reply/turn_review.h"

namespace reply {

// STAND-IN: the review's gates, graders and retries are not built yet. Until
// they are, every non-empty draft passes as graded "done"; the final gate and
// the rule critic after it still apply.
RoundEnd review_draft(TurnState& turn) {
  turn.grade = "done";
  turn.grade_why.clear();
  return RoundEnd::draft_accepted;
}

// STAND-IN: without the answer-now rewrite, a turn out of time gives no reply.
RoundEnd answer_now(TurnState& turn, ReplyOutcome& outcome) {
  (void)turn;
  (void)outcome;
  return RoundEnd::no_reply;
}

}  // namespace reply
