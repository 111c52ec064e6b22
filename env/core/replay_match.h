#pragma once
// How a replayed game picks its answer: the score of one fixture line against
// the command sent, and the clock that answers showing timers read from, so
// that a recorded wait moves on from one answer to the next as a live game's
// would.

#include <cstdint>
#include <string>
#include <string_view>

#include "skarvel/session/replay_adapter.h"

namespace env {

inline constexpr int64_t kReplayFullMatch = 1000;
// What every "{up}" adds to the clock.
inline constexpr int64_t kReplayClockStep = 412;

// 1000 when the sent command equals the fixture command (A-Z folded); the
// fixture command's length when it is the sent command's first word or words,
// followed there by a blank (only 0x20 separates arguments); else -1. A
// non-empty `after` (alternatives split at "|") keeps a match, one higher,
// only when one alternative equals a whole line of the adapter's sent_log,
// A-Z folded; otherwise -1.
int64_t env_match_command(const skarvel::ReplayAdapter& adapter, std::string_view fixture_command,
                          std::string_view sent_command, std::string_view after);

// Appends the text to out with the placeholders filled: "{up}" first adds 412
// to the adapter's clock, then it and "{now}" are written as the clock in
// decimal followed by ".09". Any other spelling is copied as it is.
void env_expand_clock(skarvel::ReplayAdapter& adapter, std::string_view text, std::string& out);

}  // namespace env
