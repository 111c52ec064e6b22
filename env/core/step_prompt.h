#pragma once
// What the environment model reads at each step: the run header, written once
// per run, and for each step a context text (what changes rarely: the header,
// the catalogue, the commands printed so far) and a user text (what changes
// every step: the actions and replies, the state, the facts, the refusals,
// ending with the step counter). Before the texts, the step's head: it may take
// the step's command from the plan queue or the thought map's table of moves
// that worked, and then no model is asked.

#include <string>
#include <string_view>

#include "env/core/action_log.h"
#include "env/core/env_run.h"
#include "env/core/run_state.h"

namespace env {

// The goal before its earliest " (your plan: " or " (from past tries: ".
std::string_view strip_goal_notes(std::string_view goal);

// Appends 0x1E, the command, a space and what it does for each catalogue row
// whose fourth field is exactly "live" and whose command is neither empty nor
// a "<label>"; rows of fewer than four fields are skipped.
void run_live_marks(std::string_view catalog, std::string& printed);

// Appends the longest record of the 0x1E-separated records and, when there is
// one, "\n---\n" and the second longest, each cut to 2777 bytes (of equal
// lengths the earlier record counts as longer).
void env_section_join(std::string_view records, std::string& out);

// Appends each "<label>" token that no sent entry's whole command equals (A-Z
// folded), with a space after it, while out is shorter than 377 bytes.
void collect_labels(std::string_view tokens, std::string& out, const ActionLog& log);

// Builds run.run_header: the goal line, the environment, the longest printed
// outputs, the channel text, what the game's memory and thought map hold and
// the adapter's record of the last run. `printed_input` is the printed text the
// run was given.
void build_run_header(const EnvAdapter& adapter, std::string_view printed_input, RunState& run);

// The head of a step: finds the newest sent entries, empties the plan queue
// after a refusal, reads the printed tokens and the situation, pops the plan
// queue into next_command and lists the goal's commands not sent yet.
void step_head(RunState& run, StepView& step);

enum class TableAnswer { nothing, moves, done };

// Asks the thought map's table for the next moves when the step has no
// command, the goal names no unsent command, the run has a goal kind and a
// game folder, fewer than 6 sends went without progress, the last move was no
// surprise and the newest entry was sent. "done" only after a send; moves fill
// next_command and the plan queue.
TableAnswer table_consultation(RunState& run, StepView& step);

// The context text and the user text of a step whose model is asked.
void build_context_text(const RunState& run, const StepView& step, std::string& context);
void build_user_text(const RunState& run, const EnvRun& record, const StepView& step, std::string& user);

}  // namespace env
