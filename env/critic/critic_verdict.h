#pragma once
// What the reply turn records about the reply it sends: a win, or a loss and
// why. Built once per turn, after the last grading.

#include <span>
#include <string>
#include <string_view>

#include "env/base/chat_record.h"

namespace env {

struct CriticVerdict {
  std::string grade;     // the grade kept for the reply sent
  std::string fix;       // the grader's fix sentence for that grade, possibly empty
  std::string reason;    // why the reply is not a win; empty for a win
  bool win = false;      // reason is empty
  bool counted = false;  // a win, or a game-session loss that the failure review turned into advice
  std::string advice;    // that review's advice
};

// The turn as the verdict weighs it.
struct VerdictTurn {
  bool game_session = false;
  std::string_view message;    // the message answered, as the rule critic reads it
  std::string_view tool_log;   // "- name(args) -> result" lines
  std::string_view history;    // the turn's chat transcript
  std::string_view evidence;   // all the model was shown: system text, transcript, user text
  std::string_view run_ended;  // why the turn's game run ended; empty when no game ran
  std::span<const base::ChatRecord> records;  // the turn's chat records, oldest first
};

inline constexpr std::string_view kInventedFiguresReason = "used figures that were not in any result";

// The reason and the win: outside a game session the rule critic's fault on
// the reply, in one the invented-figures reason when some figure is not in
// the evidence (those figures are appended to figures_out); then, joined by
// "; ", a grade that does not pass (with the fix in brackets) and a game run
// that ended other than "done". counted is set for a win only: a loss in a
// game session is counted when the caller's failure review gives advice.
CriticVerdict critic_verdict(const VerdictTurn& turn, std::string_view reply, std::string_view grade,
                             std::string_view fix, std::string& figures_out);

}  // namespace env
