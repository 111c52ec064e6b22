/*
 * Keeps the run's action log as a vector of EnvStep entries. env_log_action cuts every text with
 * platform::utf8_head so each field keeps whole UTF-8 characters and stays under its capacity, and
 * stamps the entry with the monotonic clock. extend_reply grows a reply within the same cut. The
 * lookups only read the vector: latest_sent walks it backwards, and silent_retry_command compares
 * every sent entry with every other one.
 */
#include "env/core/action_log.h"

#include "platform/clock.h"
#include "platform/utf8.h"

namespace env {

namespace {

// is_no_answer_reply needs both the size test and this prefix, so a truncated "(nothing came"
// counts as a real answer.
constexpr std::string_view kNoAnswerStart = "(nothing came back";
constexpr std::size_t kNoAnswerMinBytes = 18;

std::string field(std::string_view text, std::size_t max_bytes) {
  return std::string(platform::utf8_head(text, max_bytes));
}

}  // namespace

void env_log_action(ActionLog& log, std::string_view command, std::string_view reply, bool was_sent,
                    std::string_view outcome, std::string_view note) {
  EnvStep step;
  step.command = field(command, kStepCommandBytes);
  step.was_sent = was_sent;
  step.outcome = field(outcome, kStepOutcomeBytes);
  step.logged_at = platform::mono_seconds();
  step.reply = field(reply, kStepReplyBytes);
  step.note = field(note, kStepNoteBytes);
  log.push_back(std::move(step));
}

int64_t latest_sent(const ActionLog& log, std::size_t before) {
  // Clamping makes the default npos scan the whole log, and the entry at `before` itself is never
  // examined. For a log of 2 with before=1, only index 0 is checked.
  std::size_t i = before < log.size() ? before : log.size();
  while (i > 0) {
    --i;
    if (log[i].was_sent) return static_cast<int64_t>(i);
  }
  return -1;
}

void extend_reply(EnvStep& step, std::string_view text) {
  // A full reply takes nothing more. Otherwise only the remaining room is taken, at a character
  // boundary. For example, with 1790 bytes held, 9 more fit.
  if (step.reply.size() >= kStepReplyBytes) return;
  step.reply += platform::utf8_head(text, kStepReplyBytes - step.reply.size());
}

bool is_no_answer_reply(std::string_view reply) {
  return reply.size() >= kNoAnswerMinBytes && reply.starts_with(kNoAnswerStart);
}

void silent_retry_command(const ActionLog& log, std::string& out) {
  if (!out.empty()) return;
  // Candidates are tried in log order, so the command of the earliest qualifying send wins. This
  // holds even when a later command reached its silent send sooner.
  for (const EnvStep& candidate : log) {
    if (!candidate.was_sent) continue;
    int64_t answered = 0;
    const EnvStep* newest = nullptr;
    // The inner scan counts every answered send of the candidate's command and ends with newest on
    // its last send. newest is never null, because the candidate itself is sent and matches.
    for (const EnvStep& step : log) {
      if (!step.was_sent || step.command != candidate.command) continue;
      if (!is_no_answer_reply(step.reply)) ++answered;
      newest = &step;
    }
    if (answered >= 2 && is_no_answer_reply(newest->reply)) {
      out = candidate.command;
      return;
    }
  }
}

}  // namespace env
