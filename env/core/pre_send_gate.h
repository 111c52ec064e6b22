#pragma once
// Two questions the run asks the game's memory right before a send: did
// earlier runs show that the command needs something done first, and must it
// still wait out a cooldown the game announced or a learned one.

#include <cstdint>
#include <string>
#include <string_view>

#include "env/core/action_log.h"

namespace env {

// Raises latest to the newest last time (field 6) of the lessons rows whose
// move (field 1) is exactly the command and whose outcome (field 2) is "ok".
void latest_ok_time(std::string_view lessons, std::string_view command, int64_t& latest);

// True when the command must not be sent now: a need rule "before <command>"
// scoring 0.6 or more, not confirmed older than the command's latest "ok"
// lesson, and nothing in this run met the need (a sent prerequisite of a
// "do <p> before <command>" rule scoring 0.6 or more, or an "ok" for the
// command itself). On a refusal message gets the refusal text and suggestion
// the first such prerequisite, when one is known. Both are passed empty.
bool pre_send_gate(std::string_view command, const ActionLog& log, std::string& message, std::string& suggestion);

// 0 when the command may be sent now, after sleeping out (on the clock seam,
// with an "env wait" line first) a cooldown of at most 15 s by the game's own
// waits or one learned as a rule; the seconds still to wait, above 15, when
// the game's own wait is longer: then nothing is printed and nothing waited.
double cooldown_gate(std::string_view command, const ActionLog& log);

}  // namespace env
