/*
 * Does the end-of-run bookkeeping in a fixed order. One pass over the action log's sent entries
 * builds a summary that feeds both the lesson row and last.tsv. The transcript is then cut into
 * the run's record, and last the model review reads that transcript. Run texts written into a
 * TAB-separated line go through join_slash first.
 */
#include "env/core/run_end.h"

#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/claims/claims_review.h"
#include "env/claims/join_slash.h"
#include "env/core/effect_learning.h"
#include "env/core/evidence_rows.h"
#include "env/core/game_knowledge.h"
#include "env/core/step_prompt.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/output.h"
#include "platform/utf8.h"

namespace env {

namespace {

constexpr std::size_t kChainBytes = 160;
constexpr std::size_t kDistinctBytes = 377;
constexpr std::size_t kLessonGoalBytes = 60;
constexpr std::size_t kRecordGoalBytes = 120;
constexpr std::size_t kOldReplyBytes = 97;
constexpr std::size_t kMiddleReplyBytes = 477;
constexpr std::size_t kNewestReplyBytes = 977;
constexpr std::size_t kReviewAnswerBytes = 477;
constexpr int64_t kReviewMinSends = 3;
constexpr std::string_view kReviewTemperature = "0.2";

std::string flattened(std::string_view text) {
  std::string out;
  join_slash(text, out);
  return out;
}

struct SentSummary {
  std::string chain;  // each command once, joined by " > "
  std::string last_command;
  std::string last_outcome;
  // These views point into the log's entries, so the summary must not outlive the log it was built
  // from.
  std::vector<std::string_view> distinct;  // first spelling of each, A-Z folded
};

SentSummary summarize(const ActionLog& log) {
  SentSummary summary;
  std::size_t distinct_bytes = 0;
  for (const EnvStep& entry : log) {
    if (!entry.was_sent) continue;
    summary.last_command = entry.command;
    summary.last_outcome = entry.outcome;
    // Containment is a case-folded substring test, so after "buy sword" the command "buy" is left
    // out. Growth stops once the chain reaches 160 bytes, but the command that crosses that mark
    // is kept whole.
    if (!base::contains_ci(summary.chain, entry.command) && summary.chain.size() < kChainBytes) {
      if (!summary.chain.empty()) summary.chain += " > ";
      summary.chain += entry.command;
    }
    bool listed = false;
    // Here the test is whole case-folded equality, so "buy" is listed after "buy sword" but "look"
    // is not listed after "Look". Each entry costs its size plus one byte against 377.
    for (std::string_view command : summary.distinct) listed = listed || base::equals_ci(command, entry.command);
    if (!listed && distinct_bytes < kDistinctBytes) {
      summary.distinct.push_back(entry.command);
      distinct_bytes += entry.command.size() + 1;
    }
  }
  return summary;
}

// A lesson only on a run that got somewhere or got stuck: never on one that
// ran out of steps or time, nor on a done whose last answer was not "ok", nor
// on one whose last answer a stop cut (the run never saw how it went).
void lesson_row(const RunState& run, const EnvRun& out, const SentSummary& summary) {
  const bool done = out.ended == "done";
  // " cap" also matches "step cap", "time cap" and any end text holding " capture". An empty last
  // outcome marks an answer that a stop cut off.
  if (!game_knowledge().memory_on || out.sent <= 0 || base::contains_ci(out.ended, " cap") ||
      (done && summary.last_outcome != "ok") || summary.last_outcome.empty()) {
    return;
  }
  std::string row = "goal: ";
  join_slash(platform::utf8_head(run.goal, kLessonGoalBytes), row);
  row += '\t';
  join_slash(done ? summary.chain : summary.last_command, row);
  row += done ? "\tdone" : "\tstuck";
  // The row holds goal, commands and done or stuck, with the flattened end reason passed as its
  // evidence.
  effect_row_update(game_knowledge().lessons, kLessonKeyWidth, row, flattened(out.ended), true);
  game_memory_files();
}

// last.tsv: one line of five TAB-separated fields. Every field is flattened,
// so no text of the run can break the line or shift its fields.
void last_run_record(const RunState& run, const EnvRun& out, const SentSummary& summary) {
  const std::string& dir = game_knowledge().game_dir;
  if (dir.empty() || out.sent <= 0) return;
  std::string commands;
  for (std::string_view command : summary.distinct) {
    if (!commands.empty()) commands += ", ";
    commands += command;
  }
  std::string line = std::to_string(platform::wall_unix_seconds());
  line += '\t';
  // The plain goal is recorded rather than run.goal, so notes attached to the goal stay out of the
  // record.
  join_slash(platform::utf8_head(run.goal_plain, kRecordGoalBytes), line);
  line += '\t';
  join_slash(out.ended, line);
  line += '\t';
  join_slash(commands, line);
  line += '\t';
  join_slash(base::trim_blanks(out.run_facts), line);
  line += '\n';
  // A failed write leaves the previous record whole; the run ends as it would.
  (void)platform::write_file_atomic(dir + "/last.tsv", line, 0644);
}

void claims_review(EnvAdapter& adapter, const RunState& run, const EnvRun& out) {
  const std::string& dir = game_knowledge().game_dir;
  // Without a game folder, or with fewer than three sends, there is no review and no model call.
  if (dir.empty() || out.sent < kReviewMinSends) return;
  const double started = platform::mono_seconds();
  std::string user;
  std::string transcript;
  append_transcript_text(out.transcript, transcript);
  claims_review_prompt(dir, strip_goal_notes(run.goal), out.run_facts, transcript, user);
  std::string answer;
  std::string late_text;
  std::string late_authors;
  const EnvModelCall call{run.model_url, claims_review_instructions, user, "", kReviewTemperature, ""};
  // A failed model call ends the review with no claims update and no log line.
  if (!adapter.model_call(call, answer, late_text, late_authors)) return;
  const int64_t changed = claims_update(dir, answer);
  const double seconds = std::floor(platform::mono_seconds() - started);
  platform::log_line("env claims: " + std::to_string(changed) + " changed in " + platform::format_double(seconds) +
                     " s: " + base::log_safe(platform::utf8_head(base::trim_blanks(answer), kReviewAnswerBytes)));
}

}  // namespace

void run_transcript(const ActionLog& log, int64_t sent, RunTranscript& out) {
  std::vector<const EnvStep*> listed;
  for (const EnvStep& entry : log) {
    // Unsent entries are listed only when nothing was sent, so a run of refusals still leaves a
    // transcript.
    if (entry.was_sent || sent == 0) listed.push_back(&entry);
  }
  const std::size_t total = listed.size();
  for (std::size_t k = 1; k <= total; ++k) {
    // With T = 10 entries listed, k = 1 to 3 are cut to 97 bytes, 4 to 8 to 477, and 9 and 10 to
    // 977.
    const std::size_t cut = k + 7 <= total ? kOldReplyBytes : (k + 2 <= total ? kMiddleReplyBytes : kNewestReplyBytes);
    const EnvStep& entry = *listed[k - 1];
    out.push_back({entry.command, std::string(platform::utf8_head(entry.reply, cut))});
  }
}

void run_end(EnvAdapter& adapter, const RunState& run, EnvRun& out) {
  const SentSummary summary = summarize(run.action_log);
  lesson_row(run, out, summary);
  last_run_record(run, out, summary);
  // The transcript must be filled before the review, because claims_review reads out.transcript.
  run_transcript(run.action_log, out.sent, out.transcript);
  claims_review(adapter, run, out);
}

}  // namespace env
