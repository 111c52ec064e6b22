#pragma once
// What a game run teaches its thought map about each move it sent: the outcome
// label the move got under the run's kind of goal ("expect" rows), a miss of the
// expected label with a surprise for the run loop, and one-line lessons ("why"
// rows) for a move.

#include <string>
#include <string_view>

namespace env {

// Records the label the move got (expect goal_kind|command -> label, worked).
// Without an expectation, a reason of 6 bytes or more becomes the move's lesson
// and the result is false. When the label differs from the expectation, the
// expected label is counted missed, a lesson "expected X, got Y: <evidence>" is
// recorded (the evidence is the start of the reply, or else the reason) and
// command, " -> " and that lesson are appended to surprise; the result is then
// true. Nothing is recorded when goal_kind, command or label is empty.
bool tmap_expect_record(std::string_view dir, std::string_view goal_kind, std::string_view command,
                        std::string_view expected, std::string_view label, std::string_view reply,
                        std::string_view reason, std::string& surprise);

// Records the lesson, trimmed and cut to 197 bytes, as a why row under the
// move's situation cause (goal_kind, command, label). Lessons under 6 bytes, an
// empty goal kind or an empty command record nothing.
void tmap_why_record(std::string_view dir, std::string_view goal_kind, std::string_view command,
                     std::string_view label, std::string_view lesson);

}  // namespace env
