#pragma once
// The checks between a command the model turn accepted and the send: each
// refuses the command when the run's own log shows that sending it now would
// waste a step (it never answers, it is the page just read, it said the same
// three times, it needs something first, it is cooling down). The gates keep
// no state: a command refused now may pass once the log has changed.

#include <string_view>

#include "env/core/run_state.h"

namespace env {

// The repeat prefix of a logged reply that brought nothing new.
inline constexpr std::string_view kNothingNewPrefix = "(nothing new: you saw all of this already) ";

// True when some line of the reply, trimmed, is longer than 3 bytes and does
// not occur in the seen text (A-Z folded); false for an empty reply.
bool reply_has_new_line(std::string_view reply, std::string_view seen);

enum class GateVerdict { refused, pass };

// Runs the gates in their order on run.next_command. Refused: the refusal is
// in the log and the step is over. Pass: run.next_command is what goes to the
// send, the chosen command or a learned prerequisite that was printed.
GateVerdict send_gates(RunState& run, const StepView& step);

}  // namespace env
