/*
 * Runs one goal against an environment adapter. setup resets the stop flags and the per-run
 * globals (run_progress, tmap_run_state, the previous reply), loads the game's knowledge and
 * appends the known moves to the printed text. Each loop pass then tests the stop rules, builds
 * the step view, asks the table, takes a model turn unless a command is queued, checks the command
 * and sends it. Every exit from the loop goes through end_sequence, which fills the record.
 */
#include "env/core/env_run.h"

#include <cstddef>

#include "env/base/log_text.h"
#include "env/claims/command_tokens.h"
#include "env/core/adapter_game_name.h"
#include "env/core/effect_learning.h"
#include "env/core/env_model_turn.h"
#include "env/core/game_knowledge.h"
#include "env/core/run_facts.h"
#include "env/core/run_end.h"
#include "env/core/run_state.h"
#include "env/core/send_gates.h"
#include "env/core/step_outcome.h"
#include "env/core/step_prompt.h"
#include "env/core/table_fields.h"
#include "env/tmap/chat_learning.h"
#include "env/tmap/goal_kind.h"
#include "env/tmap/move_outcome.h"
#include "env/tmap/row_relevance.h"
#include "env/tmap/run_progress.h"
#include "env/tmap/tmap_key.h"
#include "env/tmap/tmap_table.h"
#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/output.h"
#include "platform/utf8.h"
#include "skarvel/session/module_globals.h"

namespace env {

namespace {

// Separates the appended moves record from the printed text the run was given.
constexpr char kRecordSeparator = '\x1E';
constexpr double kTimeCapSeconds = 85.0;
constexpr int64_t kEmptyStreakLimit = 3;
constexpr int64_t kRefusalStreakLimit = 5;
constexpr std::size_t kAdapterFailureBytes = 50;
// The cap is tested before each append, so the record can pass 1777 bytes by one move and its
// blank.
constexpr std::size_t kGoalMovesBytes = 1777;

// The goal's own commands and the moves of lessons that worked, as one record
// of what the run may send.
std::string known_moves(const RunState& run) {
  // Starts from goal_commands, which setup fills at command_tokens before calling this; called
  // earlier, only lesson moves would count.
  std::string moves = run.goal_commands;
  for_each_row(game_knowledge().lessons, [&](std::string_view row) {
    const std::string_view situation = tab_field(row, 0);
    const std::string_view move = tab_field(row, 1);
    // A lesson row adds its move only when field 2 is "ok", the move is at least 2 bytes and
    // starts with a sigil byte, and the situation is not a "goal:" row.
    if (tab_field(row, 2) != "ok" || move.size() < 2 || !is_sigil_byte(static_cast<unsigned char>(move.front())) ||
        situation.starts_with("goal:") || moves.size() >= kGoalMovesBytes) {
      return;
    }
    moves += move;
    moves += ' ';
  });
  return moves;
}

// The thought map's view of the run: its goal kind, found from the goal or the
// game's goal rows, and the progress number learned for that kind.
void find_goal_kind(RunState& run) {
  const std::string& dir = game_knowledge().game_dir;
  if (dir.empty()) return;
  // The goal rows are scored with goal_key only when the plain goal yields no kind; setup computes
  // goal_key before this call.
  if (!goal_kind(run.goal_plain, run.goal_kind))
    tmap_row_score(dir, "goal", run.goal_key, kGoalRowThreshold, run.goal_kind);
  if (run.goal_kind.empty()) return;
  TmapTable table;
  tmap_load(dir, table);
  const int64_t row = tmap_lookup(table, "gauge", run.goal_kind);
  // The progress key is set only when the table has a "gauge" row for the kind; otherwise it stays
  // as reset.
  if (row >= 0) run_progress().progress_key = table.text(table.rows[static_cast<std::size_t>(row)].path);
}

void setup(EnvAdapter& adapter, std::string_view printed_input, RunState& run) {
  // The time cap is measured from this monotonic reading.
  run.run_start = platform::mono_seconds();
  // Stop state left from an earlier run is cleared so it cannot halt this run at its first head.
  skarvel::stop_pending = false;
  skarvel::stop_requester.clear();
  skarvel::stop_message_id = -1;
  skarvel::run_bot_name = std::string(platform::utf8_head(run.bot_name, skarvel::run_bot_name_max));
  run.printed_text = std::string(printed_input);

  run.games_root = adapter.games_root(run.bot_name);
  run.account_name = adapter.account_name();
  game_knowledge_files(run.games_root, run_game_name(adapter.game_name()));
  step_progress() = false;
  previous_reply().clear();
  tmap_key(run.goal_plain, true, run.goal_key);

  // These resets must come before find_goal_kind, which writes progress_key into run_progress;
  // resetting afterwards would wipe it.
  run_progress() = RunProgress{};
  tmap_run_state() = TmapRunState{};
  find_goal_kind(run);
  run_progress().map_dir = game_knowledge().game_dir;
  tmap_run_state().run_dir = game_knowledge().game_dir;

  run_live_marks(game_knowledge().catalog, run.printed_text);
  command_tokens(run.goal_plain, run.goal_commands);
  const std::string moves = known_moves(run);
  if (!moves.empty()) {
    // The separator and the adapter's copy are added only when there are moves.
    run.printed_text += kRecordSeparator;
    run.printed_text += moves;
    if (adapter.keep_printed) adapter.keep_printed(moves);
  }
  build_run_header(adapter, printed_input, run);
}

// The stop rules tested at the head of every step, in their order.
bool stopped_at_head(const RunState& run, EnvRun& out) {
  // Only the first matching reason is appended, so a user's stop wins even when a cap is reached
  // at the same head.
  if (skarvel::stop_pending) {
    out.ended += "stopped by user";
    platform::log_line("env ! halted immediately by " + base::log_safe(skarvel::stop_requester));
  } else if (static_cast<int64_t>(run.action_log.size()) >= kStepCap) {
    out.ended += "step cap";
  } else if (platform::mono_seconds() - run.run_start >= kTimeCapSeconds) {
    out.ended += "time cap";
  } else if (run.empty_streak >= kEmptyStreakLimit || run.refusal_streak >= kRefusalStreakLimit) {
    out.ended += "dead end";
  } else {
    return false;
  }
  return true;
}

// A done leaves its situation for the thought map's verdict on whether it held.
void set_done_key(const RunState& run, const StepView& step) {
  // Without a last step or a goal kind no cause is left, and the done is recorded without a
  // verdict key.
  if (step.last < 0 || run.goal_kind.empty()) return;
  const EnvStep& last = run.action_log[static_cast<std::size_t>(step.last)];
  std::string key;
  tmap_step_cause(run.goal_kind, last.command, last.outcome, key);
  // The key is the step's cause, then "|" and the situation when there is one.
  if (!step.situation.empty()) key += "|" + step.situation;
  tmap_run_state().pending_done_cause = std::move(key);
  tmap_run_state().run_dir = game_knowledge().game_dir;
}

void end_done_from_table(const RunState& run, const StepView& step, EnvRun& out) {
  const EnvStep& last = run.action_log[static_cast<std::size_t>(step.last)];
  platform::log_line("env map: done after " + base::log_safe(last.command) + " (" + last.outcome + "|" +
                     step.situation + "), from the table");
  set_done_key(run, step);
  out.ended += "done";
}

// The gates, then the send of what passed them and the step's outcome. False
// when the adapter failed and the run ends.
bool send_command(EnvAdapter& adapter, RunState& run, const StepView& step, EnvRun& out) {
  // A refused gate is not a failure: the loop goes on to the next head.
  if (send_gates(run, step) == GateVerdict::refused) return true;
  SentStep sent;
  prepare_send(run, step, sent);
  if (!adapter.send(sent.command, sent.answer, sent.responder)) {
    out.ended += "adapter ";
    // Only the first 50 bytes of the adapter's failure words go into ended.
    out.ended += platform::utf8_head(sent.answer, kAdapterFailureBytes);
    return false;
  }
  // A send that the drain stopped never reached the game: nothing counts or
  // learns from it. One whose answer the stop cut went out and counts, but
  // teaches nothing. The next head ends the run.
  const SendStop stop = adapter.send_stop ? adapter.send_stop() : SendStop::none;
  if (stop == SendStop::withheld) return true;
  if (stop == SendStop::answer_cut) {
    after_cut_send(run, step, sent);
  } else {
    after_send(run, step, sent);
  }
  return true;
}

void end_sequence(EnvAdapter& adapter, const RunState& run, EnvRun& out) {
  out.secs = platform::mono_seconds() - run.run_start;
  out.sent = run.sent;
  run_facts_block(run.action_log, run.first_seen_numbers, out.run_facts);
  run_end(adapter, run, out);
}

}  // namespace

void env_run(EnvAdapter& adapter, std::string_view goal, std::string_view asker,
             const base::ChatRecords& channel_records,
             std::string_view printed_text, std::string_view bot_name, bool asker_is_owner, std::string_view model_url,
             EnvRun& out) {
  // send_stop and keep_printed are optional; the other five operations are called without checks,
  // so they must be bound.
  platform::check(adapter.games_root && adapter.game_name && adapter.account_name && adapter.send &&
                      adapter.model_call,
                  "env_run needs an adapter with every operation bound");
  RunState run;
  run.goal = std::string(goal);
  // The prompt's goal line keeps the notes; goal_plain, without them, feeds the goal key, the goal
  // kind and the goal commands.
  run.goal_plain = std::string(strip_goal_notes(goal));
  run.asker = std::string(asker);
  run.channel_records = channel_records;
  run.bot_name = std::string(bot_name);
  run.model_url = std::string(model_url);
  run.asker_is_owner = asker_is_owner;
  setup(adapter, printed_text, run);

  while (!stopped_at_head(run, out)) {
    StepView step;
    step_head(run, step);
    const TableAnswer table = table_consultation(run, step);
    if (table == TableAnswer::done) {
      end_done_from_table(run, step, out);
      break;
    }
    // A queued command skips the model turn but still goes through command_checks.
    step.queued = !run.next_command.empty();
    if (!step.queued) {
      const TurnEnd turn = model_turn(adapter, run, step, out);
      if (turn == TurnEnd::model_error) {
        out.ended += "model error";
        break;
      }
      if (turn == TurnEnd::done) {
        set_done_key(run, step);
        out.ended += "done";
        break;
      }
      // A refusal or late text ends the pass without a send; the next pass tests the stop rules
      // again.
      if (turn != TurnEnd::command) continue;
    }
    // False means a refusal was logged; the refusal streak can then end the run at a later head.
    if (!command_checks(adapter, run, step)) continue;
    if (!send_command(adapter, run, step, out)) break;
  }
  // Reached on every exit from the loop, so secs, sent and run_facts are filled for each stop
  // reason.
  end_sequence(adapter, run, out);
}

}  // namespace env
