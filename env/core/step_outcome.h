#pragma once
// A sent step from the moment its command passed the gates: what the run knew
// before the send (the previous move and what the thought map expects), and
// after it the bookkeeping, the learning from what came back, the sent entry
// of the action log, the step line and a plan handed back to the model when
// the answer shows it no longer fits.

#include <string>

#include "env/core/run_state.h"

namespace env {

struct SentStep {
  std::string command;           // as sent
  std::string previous_command;  // of the newest sent entry before it; "" for none
  std::string previous_outcome;
  std::string expected;   // the outcome class the thought map expects of it; "" for none
  std::string answer;     // what came back, possibly empty
  std::string responder;  // who answered, one a line
};

// Fills the texts known before the send of run.next_command.
void prepare_send(const RunState& run, const StepView& step, SentStep& sent);

// Everything after an answer came back: counts, the late load of the game's
// memory, learning the effects, the rule stamps, the first-seen numbers, the
// step's outcome class, the thought map's rows, the logged entry, the printed
// text, the "env > " or "env >> " line and the plan hand-back.
void after_send(RunState& run, const StepView& step, const SentStep& sent);

// A send whose answer a person's stop cut: it counts as sent and its entry
// holds what came by then, marked cut, with no outcome; nothing is learned
// from it (no effects, rules, numbers, thought-map rows or printed text) and
// its step line says "[cut by a stop]".
void after_cut_send(RunState& run, const StepView& step, const SentStep& sent);

}  // namespace env
