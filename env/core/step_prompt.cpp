/*
 * Builds the texts the environment model reads at each step, and decides before asking it whether
 * a step's command can come from a queued plan or the thought map's table. build_run_header writes
 * run.run_header once per run. Each step first calls step_head, which fills a fresh StepView with
 * the newest sent indexes, printed tokens, situation and unsent goal commands, and may pop
 * run.plan_queue into run.next_command. table_consultation reads that StepView and acts only while
 * next_command is still empty, so it must come after step_head. build_context_text and
 * build_user_text turn the same StepView and run state into the model's two texts.
 */
#include "env/core/step_prompt.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/claims/claim_list.h"
#include "env/claims/command_tokens.h"
#include "env/core/game_knowledge.h"
#include "env/core/last_run_summary.h"
#include "env/core/memory_sections.h"
#include "env/core/run_facts.h"
#include "env/core/table_fields.h"
#include "env/core/token_walk.h"
#include "env/tmap/learned_route.h"
#include "env/tmap/move_outcome.h"
#include "env/tmap/run_progress.h"
#include "env/tmap/run_sections.h"
#include "env/tmap/text_rows.h"
#include "platform/output.h"
#include "platform/utf8.h"

namespace env {

namespace {

// Separates records in the printed-output text: run_live_marks writes one before each record and
// env_section_join splits on it.
constexpr char kRecordSeparator = '\x1E';
// env_section_join cuts each of the two longest records to this many bytes.
constexpr std::size_t kSectionBytes = 2777;
constexpr std::size_t kChannelTextBytes = 2777;
// Replies older than the second-newest send are cut to this many bytes; newer replies stay whole.
constexpr std::size_t kEarlierReplyBytes = 277;
// collect_labels stops adding once its output has reached this length, so the last label added can
// run past it.
constexpr std::size_t kLabelsBytes = 377;
// table_consultation stops asking the table once run_progress().stalled reaches 6, while the NO
// PROGRESS warning already starts at kNoProgressWarning, 5.
constexpr int64_t kTableStallLimit = 6;
constexpr int64_t kNoProgressWarning = 5;
constexpr int64_t kTableMinMargin = 2;
constexpr int64_t kTableMoves = 8;

constexpr std::string_view kEnvironmentLead = "\nENVIRONMENT: the account that answers your commands here is named ";
constexpr std::string_view kEnvironmentTail =
    ". When the goal names it (play it, use it, try it), that means this whole environment and not a command: do "
    "what it is for, with the commands it prints.";
constexpr std::string_view kLongestOutputs = "\nLONGEST OUTPUTS PRINTED IN THE CHANNEL (likely help or menus):\n";
constexpr std::string_view kChannelText =
    "\nCHANNEL TEXT BEFORE YOU STARTED (newest last; output answering someone else describes their account, not "
    "yours):\n";
constexpr std::string_view kProvenClaims =
    "WHAT YOUR EARLIER RUNS PROVED ABOUT THIS ENVIRONMENT (measured more than once, so use it):";
constexpr std::string_view kOpenClaims =
    "YOUR IDEAS ABOUT THIS ENVIRONMENT THAT ARE NOT PROVEN YET (when the goal leaves room, plan moves that would "
    "confirm or refute one; its test says how):";
constexpr std::string_view kGoalKinds = "\nGOAL KINDS SEEN HERE: ";
constexpr std::string_view kProgressNumber = "\nPROGRESS NUMBER FOR THIS KIND OF GOAL (learned in your earlier runs): ";
constexpr std::string_view kGoalWordsFirst =
    "The goal's own words come first: when it says how to start, what to send or what to avoid, do exactly that "
    "before any of the above.\n";
constexpr std::string_view kPrintedSoFar = "\nCOMMANDS AND CONTROLS PRINTED SO FAR (the only things you may send): ";
constexpr std::string_view kEarlierActions =
    "YOUR EARLIER ACTIONS AND WHAT CAME BACK (oldest first, long replies shortened):\n";
constexpr std::string_view kLatestActions = "\nYOUR LATEST ACTIONS AND WHAT CAME BACK:\n";
constexpr std::string_view kNotActedYet = "You have not acted yet in this run.";
constexpr std::string_view kSituation = "\nSITUATIONAL STATE (Stage 1-2): status=";
constexpr std::string_view kSurprise =
    "\nSURPRISE ON LAST MOVE (Stage 6 curiosity - understand why before repeating): ";
constexpr std::string_view kMenuControls =
    "\nMENU CONTROLS NOT OPENED IN THIS RUN (they may hold commands you have not seen): ";
constexpr std::string_view kRefusedSince =
    "\nREFUSED SINCE YOUR LAST ACTION (choosing these again now is refused again, so pick something else): ";
// Only refusals whose reply starts this way are listed by append_refused_since; a reply such as
// "(not accepted: ...)" does not match.
constexpr std::string_view kNotSentPrefix = "(not sent";
constexpr std::string_view kUnsentGoal = "\nNAMED IN THE GOAL BY THE PERSON ASKING AND NOT SENT YET IN THIS RUN: ";
constexpr std::string_view kUnsentGoalTail =
    "\nTheir own instructions come first: unless the goal says to avoid one of these, send them before anything "
    "else, in the order the goal gives, and follow the way of working the goal describes.";

// Gives the whole text when it has no space. step_head compares goal commands with sent ones by
// this word, so "!Fish" matches a sent "!FISH 3".
std::string_view first_word(std::string_view text) { return text.substr(0, text.find(' ')); }

// The name of the progress number when the run has one: the gauge text after
// its direction byte.
std::string_view progress_name() {
  const std::string& gauge = run_progress().progress_key;
  // A key of one byte, such as "-", gives an empty name, which turns off both the header's
  // progress line and the NO PROGRESS warning.
  return gauge.size() > 1 ? std::string_view(gauge).substr(1) : std::string_view();
}

// Splits the log at prev, the index of the second-newest sent entry. Entries before it go to
// earlier with replies cut to kEarlierReplyBytes; that send, the newest send and any refusals
// after them go whole to latest. With prev at -1, every entry is latest.
void append_actions(const ActionLog& log, int64_t prev, std::string& earlier, std::string& latest) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    const EnvStep& step = log[i];
    const bool is_earlier = static_cast<int64_t>(i) < prev;
    std::string& block = is_earlier ? earlier : latest;
    block += "> ";
    block += step.command;
    block += '\n';
    block += is_earlier ? platform::utf8_head(step.reply, kEarlierReplyBytes) : std::string_view(step.reply);
    block += '\n';
  }
}

// Lists the distinct commands refused after last, the newest sent index, starting from the first
// entry when last is -1. Commands equal under base::equals_ci are listed once, with the first
// spelling kept, and each is followed by two spaces.
void append_refused_since(const ActionLog& log, int64_t last, std::string& user) {
  std::vector<std::string_view> refused;
  for (std::size_t i = static_cast<std::size_t>(last + 1); i < log.size(); ++i) {
    const EnvStep& step = log[i];
    if (step.was_sent || !step.reply.starts_with(kNotSentPrefix)) continue;
    bool listed = false;
    for (std::string_view command : refused) listed = listed || base::equals_ci(command, step.command);
    if (!listed) refused.push_back(step.command);
  }
  if (refused.empty()) return;
  user += kRefusedSince;
  for (std::string_view command : refused) {
    user += command;
    user += "  ";
  }
}

}  // namespace

// When neither note occurs, both finds give npos and the whole goal is kept; a note lacking the
// space after its colon does not match.
std::string_view strip_goal_notes(std::string_view goal) {
  return goal.substr(0, std::min(goal.find(" (your plan: "), goal.find(" (from past tries: ")));
}

// Each record goes after its own separator, so any text already in printed becomes the first
// record that env_section_join sees.
void run_live_marks(std::string_view catalog, std::string& printed) {
  for_each_row(catalog, [&](std::string_view row) {
    const std::string_view command = tab_field(row, 0);
    if (tab_field(row, 3) != "live" || command.empty() || command.front() == '<') return;
    printed += kRecordSeparator;
    printed += command;
    printed += ' ';
    printed += tab_field(row, 1);
  });
}

void env_section_join(std::string_view records, std::string& out) {
  std::string_view longest;
  std::string_view second;
  std::size_t start = 0;
  // The test uses <= so that the record after a trailing separator, and an empty input, are still
  // read as empty records.
  while (start <= records.size()) {
    std::size_t end = records.find(kRecordSeparator, start);
    if (end == std::string_view::npos) end = records.size();
    const std::string_view record = records.substr(start, end - start);
    // Strict comparisons keep the earlier of equal records. For "aaa", "bbb", "cc", "aaa" stays
    // longest and "bbb" becomes second; a new longest pushes the old one down to second.
    if (record.size() > longest.size()) {
      second = longest;
      longest = record;
    } else if (record.size() > second.size()) {
      second = record;
    }
    start = end + 1;
  }
  // When all records are empty, nothing is appended.
  if (longest.empty()) return;
  out += platform::utf8_head(longest, kSectionBytes);
  if (second.empty()) return;
  out += "\n---\n";
  out += platform::utf8_head(second, kSectionBytes);
}

void collect_labels(std::string_view tokens, std::string& out, const ActionLog& log) {
  for_each_listed_token(tokens, [&](std::string_view token) {
    // The length test runs before appending: from 374 bytes, "<A> " still goes in and leaves 378.
    // Only sent entries count as opened, so a refused label is still listed.
    if (token.front() != '<' || out.size() >= kLabelsBytes) return;
    for (const EnvStep& step : log) {
      if (step.was_sent && base::equals_ci(step.command, token)) return;
    }
    out += token;
    out += ' ';
  });
}

void build_run_header(const EnvAdapter& adapter, std::string_view printed_input, RunState& run) {
  // Appends to run.run_header rather than replacing it, so a fresh build needs it cleared first.
  std::string& header = run.run_header;
  std::string longest;
  env_section_join(printed_input, longest);
  header += "GOAL from ";
  // append_prompt_line keeps an asker name that holds line breaks inside the goal line; the tests
  // show each break followed by a space.
  base::append_prompt_line(run.asker, header);
  // The goal goes in with its notes; strip_goal_notes is not applied here.
  header += ": " + run.goal;
  if (!run.account_name.empty()) {
    header += kEnvironmentLead;
    header += run.account_name;
    header += kEnvironmentTail;
  }
  if (!longest.empty()) {
    header += kLongestOutputs;
    header += longest;
  }
  // The channel heading is written even when records_tail_text gives nothing.
  header += kChannelText;
  header += base::records_tail_text(run.channel_records, kChannelTextBytes);

  std::string printed_tokens;
  command_tokens(run.printed_text, printed_tokens);
  game_memory_sections(printed_tokens, header, false);

  const std::string& dir = game_knowledge().game_dir;
  // Claims, goal kinds, the progress number and the goal's next block all need a game folder.
  if (!dir.empty()) {
    ClaimList claims;
    claims_file(dir, claims);
    claim_lines(claims, ClaimStatus::proven, kProvenClaims, false, header);
    claim_lines(claims, ClaimStatus::open, kOpenClaims, true, header);

    std::string kinds;
    if (tmap_goal_rows(dir, kinds) > 0) {
      header += kGoalKinds;
      header += kinds;
    }
    if (!progress_name().empty()) {
      header += kProgressNumber;
      header += progress_name();
      // A leading '-' means the number should fall, so "-coins" reads "coins, less is progress";
      // any other first byte reads as more.
      header += run_progress().progress_key.front() == '-' ? ", less is progress" : ", more is progress";
    }
    // The reminder that the goal's own words come first is added only when the goal names no
    // commands and tmap_next_block wrote at least one row.
    if (!run.goal_kind.empty() && run.goal_commands.empty() && tmap_next_block(dir, run.goal_kind, header) > 0) {
      header += kGoalWordsFirst;
    }
  }
  std::string last_run;
  last_run_summary(adapter, run.bot_name, last_run);
  if (!last_run.empty()) header += "\n" + last_run;
}

void step_head(RunState& run, StepView& step) {
  const ActionLog& log = run.action_log;
  // Cleared first so that a command from the previous step never carries over; below, it is set
  // only from the plan queue.
  run.next_command.clear();
  step.last = latest_sent(log);
  // prev is the newest sent entry before last, or -1. append_actions splits the log at it.
  step.prev = step.last >= 0 ? latest_sent(log, static_cast<std::size_t>(step.last)) : -1;
  // When the newest entry was refused, the whole queued plan is dropped before the pop below, so
  // no queued move follows a refusal.
  if (!log.empty() && !log.back().was_sent) run.plan_queue.clear();
  command_tokens(run.printed_text, step.tokens);
  const EnvStep* last = step.last >= 0 ? &log[static_cast<std::size_t>(step.last)] : nullptr;
  // With no sent entry, the outcome and reply are empty; the tests show the situation then as
  // "ready".
  outcome_class(last ? std::string_view(last->outcome) : "", current_numbers(),
                last ? std::string_view(last->reply) : "", step.situation);

  if (!run.plan_queue.empty()) {
    // Takes the first line. A queue without a line feed is taken whole and left empty.
    const std::size_t line_end = run.plan_queue.find('\n');
    run.next_command = run.plan_queue.substr(0, line_end);
    run.plan_queue.erase(0, line_end == std::string::npos ? std::string::npos : line_end + 1);
  }

  // Appends to step.unsent_goal_commands, so each step needs a fresh StepView. A goal token counts
  // as sent when any sent entry has the same first word under base::equals_ci; for example, "<Open
  // Bank>" is covered by a sent "<open bank>".
  for_each_listed_token(run.goal_commands, [&](std::string_view token) {
    for (const EnvStep& entry : log) {
      if (entry.was_sent && base::equals_ci(first_word(token), first_word(entry.command))) return;
    }
    step.unsent_goal_commands += token;
    step.unsent_goal_commands += ' ';
  });
}

TableAnswer table_consultation(RunState& run, StepView& step) {
  const std::string& dir = game_knowledge().game_dir;
  const ActionLog& log = run.action_log;
  if (!run.next_command.empty() || !step.unsent_goal_commands.empty() || run.goal_kind.empty() || dir.empty() ||
      run_progress().stalled >= kTableStallLimit || !run.surprise.empty() || (!log.empty() && !log.back().was_sent)) {
    return TableAnswer::nothing;
  }
  const EnvStep* last = step.last >= 0 ? &log[static_cast<std::size_t>(step.last)] : nullptr;
  // With no sent entry, "(start)" and an empty outcome form the table key.
  const std::string after = last ? last->command : "(start)";
  const std::string outcome = last ? last->outcome : "";
  std::string moves;
  const int64_t n =
      tmap_done_rows(dir, run.goal_kind, after, outcome, step.situation, kTableMinMargin, kTableMoves, moves);
  if (n <= 0) return TableAnswer::nothing;
  // A route marked done becomes TableAnswer::done only when run.sent is above zero; otherwise the
  // call returns nothing.
  if (moves.starts_with(kRouteDone)) return run.sent > 0 ? TableAnswer::done : TableAnswer::nothing;

  std::string_view rest = moves;
  // The first move becomes this step's command. The other non-empty lines join the plan queue, one
  // per line, for step_head to pop on later steps.
  run.next_command = std::string(take_line(rest));
  while (!rest.empty()) {
    const std::string_view move = take_line(rest);
    if (move.empty()) continue;
    run.plan_queue += move;
    run.plan_queue += '\n';
  }
  platform::log_line("env map: " + std::to_string(n) + " moves from the table after " + base::log_safe(after) + " (" +
                     outcome + "|" + step.situation + ")");
  return TableAnswer::moves;
}

void build_context_text(const RunState& run, const StepView& step, std::string& context) {
  context += run.run_header;
  // Passes true where build_run_header passes false, and uses this step's tokens rather than those
  // read when the header was built.
  game_memory_sections(step.tokens, context, true);
  context += kPrintedSoFar;
  context += step.tokens.empty() ? std::string_view("none yet") : std::string_view(step.tokens);
}

void build_user_text(const RunState& run, const EnvRun& record, const StepView& step, std::string& user) {
  const ActionLog& log = run.action_log;
  std::string earlier;
  std::string latest;
  // Sections go in a fixed order: actions, situation and surprise, map blocks, unopened labels,
  // run facts, state notes, refusals, unsent goal commands, the stall warning and, last, the step
  // counter.
  append_actions(log, step.prev, earlier, latest);
  if (!earlier.empty()) {
    user += kEarlierActions;
    user += earlier;
  }
  if (!latest.empty()) {
    user += kLatestActions;
    user += latest;
  } else {
    user += kNotActedYet;
  }
  user += kSituation;
  user += step.situation;
  if (!run.goal_kind.empty()) user += ", goal_kind=" + run.goal_kind;
  if (!run.surprise.empty()) {
    user += kSurprise;
    user += run.surprise;
  }
  const std::string& dir = game_knowledge().game_dir;
  if (!run.goal_kind.empty() && !dir.empty()) {
    tmap_why_block(dir, run.goal_kind, user);
    goal_seek_block(dir, run.goal_kind, step.tokens, run_progress().stalled, user);
  }
  std::string labels;
  collect_labels(step.tokens, labels, log);
  if (!labels.empty()) {
    user += kMenuControls;
    user += labels;
  }
  std::string facts;
  run_facts_block(log, run.first_seen_numbers, facts);
  if (!facts.empty()) user += "\nRUN FACTS:\n" + facts;
  if (!record.state_notes.empty()) user += "\nYOUR STATE NOTES: " + record.state_notes;
  append_refused_since(log, step.last, user);
  if (!step.unsent_goal_commands.empty()) {
    user += kUnsentGoal;
    user += step.unsent_goal_commands;
    user += kUnsentGoalTail;
  }
  const int64_t stalled = run_progress().stalled;
  // Needs both a named progress number and at least kNoProgressWarning stalled sends; a key such
  // as "-" never warns, however long the stall.
  if (!progress_name().empty() && stalled >= kNoProgressWarning) {
    user += "\nNO PROGRESS: ";
    user += progress_name();
    user += " is the number that measures this goal and it has not moved the right way in your last " +
            std::to_string(stalled) +
            " commands. Repeating them is not progress: work out what turns your actions into that number and send "
            "it, or try something you have not tried.";
  }
  // Counts every log entry, refused ones too: six sends and three refusals read "STEPS 9/14" in
  // the tests.
  user += "\nSTEPS " + std::to_string(log.size()) + "/" + std::to_string(kStepCap);
}

}  // namespace env
