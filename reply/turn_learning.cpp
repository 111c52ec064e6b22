/*
 * Learns from a finished turn. judge_turn gathers the system text, transcript and user text as
 * evidence and asks the critic for a verdict; in a game session a loss also goes to a failure
 * review, which can excuse it and give advice. learn_from_turn then credits the recalled skills,
 * stores a "how" skill from a clean win and a "pitfall" from advice that passes its checks. Unless
 * the turn is a replay, it also updates the thought map and texel cube and writes the pending
 * critic row, and it hands a win outside a game session to the pending learn.
 */
#include "reply/turn_learning.h"

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/critic/critic_verdict.h"
#include "env/critic/failure_review.h"
#include "env/critic/pending_turns.h"
#include "env/critic/reply_grade.h"
#include "env/critic/unsupported_figures.h"
#include "env/tmap/chat_learning.h"
#include "model/memory_judge.h"
#include "orlem/skills/skill_learn.h"
#include "orlem/skills/skills_credit.h"
#include "orlem/store/pending_learn.h"
#include "orlem/vorn3d/outcome_commit.h"
#include "platform/utf8.h"
#include "reply/final_reply_write.h"
#include "reply/review/privacy_guard.h"

namespace reply {
namespace {

// Messages shorter than this teach neither a "how" skill nor a pitfall.
constexpr std::size_t kLearnedMessageMinBytes = 15;
// Size of the transcript tail that the grader sees when it grades a rewrite.
constexpr std::size_t kLessonTailBytes = 1200;
constexpr std::size_t kLessonDraftLogBytes = 140;
constexpr std::size_t kPathLogBytes = 180;

// A grade word's rank: a grade the grader could not give ranks lowest, so a
// rewrite that nobody graded proves no advice.
int grade_rank(std::string_view grade) {
  // Compared case-insensitively; an empty or unknown grade ranks 0. For example, a turn graded
  // "partial" (1) whose rewrite grades "done" (2) proves the advice.
  if (base::equals_ci(grade, "done") || base::equals_ci(grade, "move")) return 2;
  if (base::equals_ci(grade, "partial")) return 1;
  return 0;
}

bool is_calculation_turn(std::string_view tool_log) {
  // Matches any of these three markers anywhere in the tool log, in any case.
  return base::contains_any_ci(tool_log, {"count_tally", "eval_expression", "CLIENT_SIDE_SPA_UNREADABLE"});
}

// figures is filled by critic_verdict, evidence is all the prompt text the reply could rest on,
// and learned gathers what skill_learn stores during this turn.
struct Judgement {
  env::CriticVerdict verdict;
  std::string figures;
  std::string evidence;
  bool advice_ok = false;
  std::string learned;
};

Judgement judge_turn(const TurnState& turn, std::string_view reply) {
  Judgement judged;
  judged.evidence = turn.system_text;
  const std::string transcript = base::records_text(turn.transcript);
  judged.evidence += transcript;
  judged.evidence += turn.user_text;
  const env::VerdictTurn facts{turn.in_game_session, turn.routing_text, turn.tool_log, transcript,
                               judged.evidence,      turn.run_ended,  turn.transcript};
  judged.verdict = env::critic_verdict(facts, reply, turn.grade, turn.grade_why, judged.figures);
  env::CriticVerdict& verdict = judged.verdict;
  // Only losses in a game session are reviewed. The review's result replaces counted, so a loss it
  // excuses stops counting.
  if (!verdict.win && turn.in_game_session) {
    std::string tool_text = turn.tool_log;
    if (!turn.game_log.empty()) tool_text += "game log tail:\n" + turn.game_log;
    const std::string task =
        std::string(turn.speaker) + " wrote to you (" + std::string(turn.bot_name) + "): " + std::string(turn.message);
    verdict.counted = env::failure_review(turn.env_chat_url, task, tool_text, reply, verdict.reason,
                                          turn.skills_block, verdict.advice);
  }
  // Three labels: a win, a loss that counts, or a loss that the review excused.
  const std::string_view label = verdict.win ? "win" : verdict.counted ? "loss: " : "excused by review: ";
  turn_log(turn, " [critic verdict=" + std::string(label) + base::log_safe(verdict.reason) + "]");
  return judged;
}

void learn_how(const TurnState& turn, const Judgement& judged, std::string_view reply, std::string& learned) {
  // A "how" skill needs a won turn with a long enough message and at least one tool call.
  // Calculation and self_info turns are left out, and so are replies that admit a page or fetch
  // failed.
  const bool worth_it = judged.verdict.win && turn.message.size() >= kLearnedMessageMinBytes &&
                        !turn.call_summary.empty() && !turn.first_tool_tag.empty() &&
                        !is_calculation_turn(turn.tool_log) && !base::contains_ci(turn.tool_log, "self_info") &&
                        !base::contains_any_ci(reply, {"wouldn't load", "won't load", "fetch failed"});
  if (!worth_it) return;
  orlem::skill_learn(turn.store_dir, turn.skill_domain, turn.message, base::trim_blanks(turn.call_summary), reply,
                     turn.first_tool_tag, "how", learned);
}

// Advice that came from one bad reply is kept only when a rewrite that follows
// it grades better (or, for invented figures, no worse and without them).
bool advice_passes(TurnState& turn, const Judgement& judged) {
  // The advice is added to the user text, so the model writes the reply again from the same
  // prompt.
  const std::string note = "\n\n[HARNESS]: Write that reply again, following this advice: " + judged.verdict.advice;
  std::string retry;
  final_reply_write(turn.prefix_slot, turn.model_chat_url, turn.system_text, turn.user_text, note, turn.speaker,
                    retry);
  std::string retry_grade, retry_fix;
  bool passed = false;
  // An empty rewrite is never graded and the advice fails.
  if (!retry.empty()) {
    env::grade_reply(turn.env_chat_url, turn.speaker, turn.bot_name, base::records_tail_text(turn.transcript, kLessonTailBytes),
                     turn.routing_text, turn.tool_log, retry, turn.in_game_session, retry_grade, retry_fix);
    const int before = grade_rank(turn.grade);
    const int after = grade_rank(retry_grade);
    std::string invented;
    // For example, both grades "partial" (1 and 1) still pass when the critic flagged figures and
    // the rewrite contains no figure missing from the evidence.
    passed = after > before || (!judged.figures.empty() && after >= before &&
                                env::unsupported_figures(retry, judged.evidence, invented) == 0);
  }
  turn_log(turn, " [lesson test: retry graded " + (retry_grade.empty() ? std::string("nothing") : base::log_safe(retry_grade)) +
                     (passed ? ", kept" : ", dropped") + " draft=" +
                     base::log_safe(platform::utf8_head(retry, kLessonDraftLogBytes)) + "]");
  return passed;
}

void learn_advice(TurnState& turn, Judgement& judged) {
  const env::CriticVerdict& verdict = judged.verdict;
  // Advice is considered only in a game session, and only when it is not empty and the memory
  // integrity judge accepts it.
  judged.advice_ok = turn.in_game_session && !verdict.advice.empty() &&
                     model::memory_integrity_judge(turn.model_chat_url, verdict.advice);
  // The rewrite test needs a live link and a ready prefix slot, and runs only when the grade was
  // not done/move or figures were flagged; otherwise the accepted advice is kept untested.
  if (judged.advice_ok && turn.live_link && turn.prefix_slot.ready &&
      (!env::is_done_or_move(turn.grade) || !judged.figures.empty())) {
    judged.advice_ok = advice_passes(turn, judged);
  }
  if (judged.advice_ok && turn.message.size() >= kLearnedMessageMinBytes) {
    orlem::skill_learn(turn.store_dir, turn.skill_domain, turn.message, verdict.advice, verdict.reason, "env:critic",
                       "pitfall", judged.learned);
  }
}

void update_map_and_cube(const TurnState& turn, const Judgement& judged) {
  const env::CriticVerdict& verdict = judged.verdict;
  // The path falls back from the call summary to the first 180 bytes of the tool log, then to
  // "direct_reply".
  std::string path(base::trim_blanks(turn.call_summary));
  if (path.empty()) path = platform::utf8_head(base::trim_blanks(turn.tool_log), kPathLogBytes);
  if (path.empty()) path = "direct_reply";
  // The map keeps the kept advice, nothing for a win, or the critic's reason for a loss.
  const std::string_view why = judged.advice_ok ? std::string_view(verdict.advice)
                               : verdict.win    ? std::string_view()
                                                : std::string_view(verdict.reason);
  env::tmap_chat_lut_update(turn.tmap_dir, turn.message, turn.intent_goal, path, why, verdict.win,
                            verdict.win ? kTurnReward : -kTurnReward);
  // A spine that matched a template commits the outcome under that template; otherwise the outcome
  // is applied to the index alone.
  if (turn.spine.matched) {
    orlem::texel_outcome_commit(turn.spine.p0_index, turn.spine.template_id, verdict.win);
  } else {
    orlem::texel_outcome_apply(turn.spine.p0_index, verdict.win);
  }
  orlem::write_turn_faces(turn.cube_dir, turn.spine.p0_face, turn.spine.p0_index);
}

void hand_over_win(const TurnState& turn, std::string_view reply) {
  orlem::PendingLearn won;
  won.pending = true;
  // A fact is learned only when the turn made tool calls and did not look at an image, and it is
  // not a calculation, web_search or self_info turn.
  won.learn_fact = !turn.image_looked && !turn.call_summary.empty() && !is_calculation_turn(turn.tool_log) &&
                   !base::contains_any_ci(turn.tool_log, {"web_search", "self_info"});
  won.store_dir = turn.store_dir;
  won.bot_name = turn.bot_name;
  won.user_handle = turn.speaker;
  won.user_text = turn.message;
  won.reply_to = turn.reply_context;
  won.tools_text = turn.tool_log;
  won.reply_text = reply;
  orlem::set_pending_learn(won);
}

}  // namespace

void learn_from_turn(TurnState& turn, ReplyOutcome& outcome) {
  // The critic judges the reply before the privacy guard runs; the skills and pending rows below
  // use whatever the guard leaves in outcome.reply_text.
  Judgement judged = judge_turn(turn, outcome.reply_text);
  const env::CriticVerdict& verdict = judged.verdict;
  // A replayed turn may learn facts and lessons, but it leaves what steers the
  // live agent's next turns alone: the thought map, the texel cube and the
  // pending rows that the next live turn of the person takes up.
  const bool replayed = turn.replay != nullptr;
  if (!replayed) env::tmap_verdict_update(verdict.win, verdict.counted);
  guard_reply_privacy(turn.message, outcome.reply_text);
  const std::string& reply = outcome.reply_text;
  // Recalled skills are credited only when the verdict counts, so a loss the review excused does
  // not mark them down.
  if (!turn.recalled_skill_ids.empty() && verdict.counted) {
    orlem::skills_credit(turn.store_dir, turn.recalled_skill_ids, verdict.win);
  }
  learn_how(turn, judged, reply, judged.learned);
  learn_advice(turn, judged);
  if (replayed) return;
  // In a game session only wins reach the map and cube; outside one, both wins and losses do.
  if (!turn.in_game_session || verdict.win) update_map_and_cube(turn, judged);
  env::critic_pending_write(turn.store_dir, turn.pending_key, turn.skill_domain, turn.message, reply,
                       turn.recalled_skill_ids + judged.learned);
  if (!turn.in_game_session && verdict.win) hand_over_win(turn, reply);
}

}  // namespace reply
