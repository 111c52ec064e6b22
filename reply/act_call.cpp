#include "reply/act_call.h"

#include <cstdint>
#include <string>

#include "env/base/ascii.h"
#include "env/base/clip_text.h"
#include "env/base/log_text.h"
#include "env/core/act_transcript.h"
#include "env/core/run_report.h"
#include "orlem/store/verify_facts.h"
#include "platform/numbers.h"
#include "platform/utf8.h"
#include "reply/turn_review.h"
#include "tools/tool_response.h"

namespace reply {
namespace {

constexpr std::string_view kActAlreadyRanNote =
    "\n\n[HARNESS]: act already ran for this message. Answer from its result in plain sentences.";
constexpr std::string_view kActOutsideGameNote =
    "\n\n[HARNESS]: act is only for a game session. Use zrc_run to compile/benchmark Zorlan code, or answer "
    "directly in plain sentences.";
constexpr std::string_view kStoppedByUser = "stopped by user";

constexpr std::size_t kSkillsInGoalBytes = 400;
constexpr std::size_t kGameLogBytes = 600;
constexpr std::size_t kReportResponseBytes = 777;
constexpr std::size_t kTranscriptResponseBytes = 1777;
constexpr std::size_t kReportLogBytes = 400;

// The message is the goal; a plan that says more than the message, and what
// earlier tries taught, ride along as notes only the run's prompt shows.
std::string run_goal(const TurnState& turn, std::string_view argument) {
  std::string goal(turn.message);
  if (!base::equals_ci(base::trim_blanks(argument), base::trim_blanks(turn.message))) {
    goal += " (your plan: ";
    goal += argument;
    goal += ")";
  }
  if (!turn.skills_block.empty()) {
    goal += " (from past tries: ";
    goal += platform::utf8_head(turn.skills_block, kSkillsInGoalBytes);
    goal += ")";
  }
  return goal;
}

// "; sent: " and each different command, with how often it went out when
// that was more than once.
void append_sent_counts(const env::RunTranscript& transcript, std::string& line) {
  std::string list;
  env::act_distinct_commands(transcript, list);
  if (list.empty()) return;
  line += "; sent: ";
  std::size_t start = 0;
  for (std::size_t end = list.find(env::kActItemEnd); end != std::string::npos;
       end = list.find(env::kActItemEnd, start)) {
    if (start > 0) line += ", ";
    line.append(list, start, end - start);
    int64_t count = 0;
    env::act_command_match(transcript, list, start, end, count);
    if (count > 1) line += " x" + std::to_string(count);
    start = end + 1;
  }
}

void append_tool_response(const TurnState& turn, const env::EnvRun& run, std::string_view report,
                          std::string& user_text) {
  std::string body = "act ended: ";
  body += run.ended;
  body += "\n";
  base::clip_text(report, kReportResponseBytes, body);
  body += "\n";
  if (!run.run_facts.empty()) {
    body += "RUN FACTS (computed from the game's own replies; they outrank the note above):\n";
    body += run.run_facts;
  }
  std::string transcript;
  env::append_transcript_text(run.transcript, transcript);
  if (transcript.size() > kTranscriptResponseBytes) {
    // The end of the transcript, from an entry's first line on.
    body += "LAST ACTIONS AND REPLIES:\n";
    body += env::transcript_tail_text(run.transcript, kTranscriptResponseBytes);
  } else {
    body += "ACTIONS AND REPLIES:\n";
    body += transcript.empty() ? std::string_view("(nothing was sent)") : std::string_view(transcript);
  }
  // The game's replies are the game's words: they stay inside the block.
  tools::tool_response_block("", body, user_text);
  user_text += "\n\nNow write your reply to ";
  base::append_prompt_line(turn.speaker, user_text);
  user_text += " in plain sentences from this result.";
}

// What the finished run leaves for the turn's learning: its end, the tail of
// its transcript, the path of a run that got somewhere, and the facts that
// the game's own words prove.
void record_run(TurnState& turn, const env::EnvRun& run, std::string_view argument) {
  turn.run_ended = run.ended;
  turn.game_log = env::transcript_tail_text(run.transcript, kGameLogBytes);
  const std::string account = adapter_game_account(turn);
  if (base::equals_ci(run.ended, "done") && run.sent >= 1) {
    turn.call_summary += "act: ";
    int64_t counter = 0;
    env::act_sent_commands(run.transcript, counter, turn.call_summary);
    turn.call_summary += "; ";
    turn.first_tool_tag = "game:" + account;
  }
  if (!account.empty()) {
    std::string evidence;
    env::act_reply_lines(run.transcript, evidence);
    orlem::verify_facts(turn.bot_name, "game:" + account, evidence);
  }
  turn_log(turn, " [act sent=" + std::to_string(run.sent) + " end=" + base::log_safe(run.ended) +
                     " secs=" + platform::format_double(run.secs) + "]");
  std::string result = run.ended;
  append_sent_counts(run.transcript, result);
  tool_log_entry(turn, "act", argument, result);
}

}  // namespace

RoundEnd act_call(TurnState& turn, std::string_view argument, ReplyOutcome& outcome) {
  if (!turn.in_game_session || turn.act_ran) {
    turn_log(turn, step_note(turn) + " act refused: " + (turn.act_ran ? "already ran" : "not a game session") + "]");
    if (!turn.in_game_session) ++turn.tool_actions;
    give_harness_note(turn, turn.act_ran ? kActAlreadyRanNote : kActOutsideGameNote);
    return RoundEnd::next_round;
  }

  const std::string goal = run_goal(turn, argument);
  env::EnvAdapter adapter = adapter_game_env(turn);
  env::EnvRun run;
  turn.run_game(adapter, goal, turn.speaker, turn.transcript, turn.game_lines, turn.bot_name, turn.asked_by_owner,
                turn.env_chat_url, run);
  // A person asked the bot to stop: the turn ends at once, as if the run had
  // never started.
  if (run.ended == kStoppedByUser) {
    outcome.reply_text.assign(kStoppedRunReply);
    turn.reply_ready = true;
    return RoundEnd::reply_decided;
  }

  record_run(turn, run, argument);
  std::string report;
  env::run_report(run, goal, turn.env_chat_url, report);
  turn.act_ran = true;
  append_tool_response(turn, run, report, turn.user_text);
  const std::string_view trimmed = base::trim_blanks(report);
  turn_log(turn, " [act report: " + base::log_safe(platform::utf8_head(trimmed, kReportLogBytes)) + "]");
  if (trimmed.empty()) return RoundEnd::next_round;

  // The run's own progress note answers the person; it is graded for the
  // turn's learning, whatever the grade.
  outcome.reply_text.assign(trimmed);
  grade_turn_reply(turn, outcome.reply_text);
  turn_log(turn, " [the act report is the reply, grade=" + base::log_safe(turn.grade) + "]");
  turn.reply_ready = true;
  return RoundEnd::reply_decided;
}

}  // namespace reply
