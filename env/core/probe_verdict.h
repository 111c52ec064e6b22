#pragma once
// Whether a command the environment never printed is still worth one
// exploratory send.

#include <cstdint>
#include <string_view>

#include "env/core/action_log.h"

namespace env {

inline constexpr int64_t kNoProbe = 0;
inline constexpr int64_t kMenuProbe = 1;   // a menu word of a command family in use
inline constexpr int64_t kGuessProbe = 2;  // a guessed command of such a family

// The verdict on the command, judged against the step's printed tokens (as
// command_tokens writes them), the run's log and the loaded lessons: a probe
// needs one or two sigils and a word of letters, digits and '_' after them, a
// family that the tokens use (or, with nothing printed yet, a '!', '/' or '?'
// menu word), and no entry of the log with exactly this command. A guess that a
// lesson marked "fail" is no probe.
int64_t probe_verdict(std::string_view command, std::string_view tokens, const ActionLog& log);

}  // namespace env
