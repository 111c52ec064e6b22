/*
 * Builds the verdict for a reply turn by collecting faults into one reason string. First comes a
 * content check that depends on the session kind, then a grade that does not pass, then a game run
 * that ended other than "done". The reply is a win only when no fault was added.
 */
#include "env/critic/critic_verdict.h"

#include "env/base/ascii.h"
#include "env/critic/reply_grade.h"
#include "env/critic/unsupported_figures.h"
#include "reply/review/egress_guard.h"

namespace env {

namespace {

// Puts "; " only between faults, so "A" followed by "B" reads "A; B" with no separator in front.
void add_fault(std::string& reason, std::string_view fault) {
  if (!reason.empty()) reason.append("; ");
  reason.append(fault);
}

}  // namespace

CriticVerdict critic_verdict(const VerdictTurn& turn, std::string_view reply, std::string_view grade,
                             std::string_view fix, std::string& figures_out) {
  CriticVerdict verdict;
  verdict.grade = grade;
  verdict.fix = fix;
  // Only one content check runs per turn: the rule critic outside a game session, the figures
  // count inside one. Its reason is assigned because reason is still empty at this point.
  if (!turn.game_session) {
    std::string fault;
    if (reply::egress_guard(turn.message, turn.tool_log, reply, fault, turn.history, turn.records)) {
      verdict.reason = fault;
    }
  } else if (unsupported_figures(reply, turn.evidence, figures_out) > 0) {
    verdict.reason = kInventedFiguresReason;
  }
  // The test table shows that "done", "move" and an empty grade pass. "partial" is matched in any
  // letter case, and every other failing grade gets the general wording.
  if (!is_done_or_move(grade)) {
    std::string fault(base::equals_ci(grade, "partial") ? "gave only part of what was asked"
                                                        : "did not give what was asked");
    if (!fix.empty()) fault.append(" (").append(fix).append(")");
    add_fault(verdict.reason, fault);
  }
  // An empty run_ended means no game ran. "done" in any letter case, such as "DONE", is a normal
  // end and adds nothing.
  if (!turn.run_ended.empty() && !base::equals_ci(turn.run_ended, "done")) {
    add_fault(verdict.reason, std::string("the game run ended with ").append(turn.run_ended));
  }
  verdict.win = verdict.reason.empty();
  // counted starts out equal to win. A game-session loss becomes counted only later, when the
  // caller's failure review yields advice.
  verdict.counted = verdict.win;
  return verdict;
}

}  // namespace env
