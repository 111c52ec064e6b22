/*
 * Handles a step from just before its send to after the answer. prepare_send records the previous
 * sent move and what the thought map expects. after_send counts the send, learns effects and rule
 * stamps, labels the outcome, writes the thought map's rows, logs the entry with any marker,
 * extends the printed text and may clear the plan queue. after_cut_send only counts the send and
 * logs what came back. The functions share RunState and the global game_knowledge, run_progress
 * and tmap_run_state.
 */
#include "env/core/step_outcome.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/claims/rule_stamp.h"
#include "env/core/adapter_game_name.h"
#include "env/core/effect_learning.h"
#include "env/core/game_knowledge.h"
#include "env/core/row_readers.h"
#include "env/core/send_gates.h"
#include "env/tmap/chat_learning.h"
#include "env/tmap/expect_record.h"
#include "env/tmap/move_outcome.h"
#include "env/tmap/run_progress.h"
#include "env/tmap/tmap_expect.h"
#include "env/tmap/tmap_table.h"
#include "platform/clock.h"
#include "platform/output.h"

namespace env {

namespace {

// Separates answers appended to printed_text, so texts from different answers never run together.
constexpr char kRecordSeparator = '\x1E';
constexpr std::string_view kNothingCameBack = "(nothing came back within 10 s)";
constexpr std::string_view kCutByStop = "(stopped while waiting for the answer)";
// Lowercase cues matched without regard to case; any of them in the answer of an ok step marks a
// gain.
constexpr std::string_view kMoneyCues =
    "sold |earned |won $|found $|deposited |received $|payout|reward|profit|+$";
constexpr std::string_view kPurchaseCues =
    "bought |purchased |hired |equipped |unlocked |crafted |upgraded |joined your crew|now own";
// An answer with more than 3 line breaks is long: it may take the nothing-new prefix and makes the
// plan hand back.
constexpr int64_t kLongReplyLineBreaks = 3;
constexpr double kLongCooldown = 15.0;
// A model reason shorter than 6 bytes is not recorded for an ok step.
constexpr std::size_t kWhyMinBytes = 6;

int64_t line_breaks(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

// A chat run may learn which game it plays only from who answered.
void late_knowledge_load(const RunState& run, std::string_view responder) {
  // Loads only once, and only when a games root exists; the name comes from the first responder
  // line.
  if (!game_knowledge().game_dir.empty() || run.games_root.empty()) return;
  const std::string_view name = run_game_name(responder.substr(0, responder.find('\n')));
  if (name.empty()) return;
  game_knowledge_files(run.games_root, name);
  run_progress().map_dir = game_knowledge().game_dir;
  tmap_run_state().run_dir = game_knowledge().game_dir;
}

// The progress number moved the right way by the note.
bool progress_moved(std::string_view note) {
  const std::string& gauge = run_progress().progress_key;
  // The key is a sign byte followed by a name, and '-' makes a fall count as progress. A size
  // below 2 leaves no name. For example, a change of +5 under a key without '-' gives 1 * 1, which
  // is true.
  if (gauge.size() < 2) return false;
  const double change = tmap_link_lookup(note, std::string_view(gauge).substr(1));
  const int sign = change > 0 ? 1 : (change < 0 ? -1 : 0);
  const int direction = gauge.front() == '-' ? -1 : 1;
  return sign * direction >= 1;
}

// A wait that the game itself announced as longer than the cooldown gate
// sleeps out.
bool long_wait(std::string_view outcome, std::string_view command) {
  return outcome == "wait" && cooldown_left(command) > kLongCooldown;
}

void map_the_move(RunState& run, const StepView& step, const SentStep& sent, std::string_view outcome,
                  std::string_view note, std::string_view label, bool gain, bool invest) {
  const std::string& dir = game_knowledge().game_dir;
  if (run.goal_kind.empty() || dir.empty()) return;
  // A queued step carries no model reason. When the record reports a surprise, the plan queue is
  // dropped.
  const std::string why = step.queued ? std::string() : run.model_why;
  if (tmap_expect_record(dir, run.goal_kind, sent.command, sent.expected, label, sent.answer, why, run.surprise)) {
    platform::log_line("env map: surprise -> " + base::log_safe(run.surprise));
    run.plan_queue.clear();
  } else if (outcome == "ok" && why.size() >= kWhyMinBytes) {
    tmap_why_record(dir, run.goal_kind, sent.command, label, why);
  }

  // Only these outcomes write a "next" row; a short wait, which the gates sleep out, writes none.
  const bool recorded =
      outcome == "ok" || outcome == "need" || outcome == "fail" || outcome == "none" || long_wait(outcome, sent.command);
  if (!recorded) return;
  std::string cause;
  // The cause is the previous command and outcome, "(start)" for the first send, with the
  // situation appended when known.
  tmap_step_cause(run.goal_kind, sent.previous_command.empty() ? "(start)" : sent.previous_command,
                  sent.previous_outcome, cause);
  if (!step.situation.empty()) cause += "|" + step.situation;
  const std::string path(base::trim_blanks(sent.command));
  const bool worked = outcome == "ok";
  tmap_record(dir, "next", cause, path, worked, 0);
  tmap_progress_note(cause, path, note, sent.answer, worked, gain, invest);
}

void hand_back_plan(RunState& run, const SentStep& sent, std::string_view outcome, std::string_view label) {
  if (run.plan_queue.empty()) return;
  const int64_t breaks = line_breaks(sent.answer);
  // For example, an answer with 4 line breaks clears the queue, and the log reports 5 lines.
  const bool unfit = (outcome != "ok" && outcome != "wait") || long_wait(outcome, sent.command) ||
                     label == "ok|full" || breaks > kLongReplyLineBreaks || sent.answer.empty();
  if (!unfit) return;
  run.plan_queue.clear();
  platform::log_line("env plan: handed back after " + base::log_safe(sent.command) + " (" + std::string(label) +
                     ", " + std::to_string(breaks + 1) + " lines)");
}

void count_the_send(RunState& run) {
  ++run.sent;
  // Resetting the refusal streak makes a later refusal start again at 1.
  run.refusal_streak = 0;
  run.late_restart_used = false;
}

std::string step_line_head(const StepView& step, const SentStep& sent) {
  std::string line = step.queued ? "env >> " : "env > ";
  line += base::log_safe(sent.command);
  line += " -> " + std::to_string(sent.answer.size()) + " bytes [";
  return line;
}

}  // namespace

void prepare_send(const RunState& run, const StepView& step, SentStep& sent) {
  sent.command = run.next_command;
  // A step.last below 0 means no earlier sent entry, so the previous fields stay "".
  if (step.last >= 0) {
    const EnvStep& last = run.action_log[static_cast<std::size_t>(step.last)];
    sent.previous_command = last.command;
    sent.previous_outcome = last.outcome;
  }
  const std::string& dir = game_knowledge().game_dir;
  if (!run.goal_kind.empty() && !dir.empty()) tmap_row_margin(dir, run.goal_kind, sent.command, sent.expected);
}

void after_cut_send(RunState& run, const StepView& step, const SentStep& sent) {
  count_the_send(run);
  late_knowledge_load(run, sent.responder);
  std::string logged(kCutByStop);
  if (!sent.answer.empty()) logged += " " + sent.answer;
  env_log_action(run.action_log, sent.command, logged, true, "", "");
  platform::log_line(step_line_head(step, sent) + "cut by a stop]");
}

void after_send(RunState& run, const StepView& step, const SentStep& sent) {
  const std::string& answer = sent.answer;
  count_the_send(run);
  // Checked before this answer joins printed_text, so the answer is never compared with itself.
  const bool new_line = reply_has_new_line(answer, run.printed_text);
  run.empty_streak = answer.empty() ? run.empty_streak + 1 : 0;
  late_knowledge_load(run, sent.responder);

  // The invest mark belongs to this answer alone, also when nothing is learned from it.
  step_progress() = false;
  std::string outcome;
  std::string note;
  learn_effects(sent.command, sent.previous_command, answer, sent.responder, outcome, note);
  std::string& rules = game_knowledge().rules;
  std::string stamped;
  // Stamps the rule rows for this command with the current wall time, then replaces the rules with
  // the stamped copy.
  stamp_rule_rows(rules, sent.command, stamped, platform::wall_unix_seconds());
  rules = std::move(stamped);
  tmap_link_progress(run.first_seen_numbers);

  const bool ok = outcome == "ok";
  const bool gain = ok && (base::contains_any_ci(answer, kMoneyCues) || progress_moved(note));
  const bool invest = step_progress() || (ok && base::contains_any_ci(answer, kPurchaseCues));
  std::string label;
  outcome_label(outcome, answer, gain, invest, label);
  // Cleared so that only this step's map record can set a surprise.
  run.surprise.clear();
  map_the_move(run, step, sent, outcome, note, label, gain, invest);

  std::string logged;
  if (answer.empty()) {
    logged = kNothingCameBack;
  } else if (!new_line && note.empty() && line_breaks(answer) > kLongReplyLineBreaks) {
    logged = kNothingNewPrefix;
  }
  logged += answer;
  env_log_action(run.action_log, sent.command, logged, true, outcome, note);

  run.printed_text += kRecordSeparator;
  run.printed_text += answer;
  // On a step with a positive probe, a non-empty answer that did not fail also adds the command
  // itself to the printed text.
  if (step.probe > 0 && !answer.empty() && outcome != "fail") {
    run.printed_text += kRecordSeparator;
    run.printed_text += sent.command;
  }

  std::string line = step_line_head(step, sent) + label;
  if (!note.empty()) line += "; " + base::log_safe(note);
  line += "]";
  platform::log_line(line);
  // Runs after the step line, so the hand-back line follows it in the output.
  hand_back_plan(run, sent, outcome, label);
  platform::flush_output();
}

}  // namespace env
