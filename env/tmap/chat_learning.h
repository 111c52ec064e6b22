#pragma once
// Feeding the thought map with what happened: the outcome of a whole chat turn,
// whether a tool worked for a route (with a warning to the model when that
// contradicts what the table expected), and whether a "done" that a game run
// took from the map held.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// Reward of a chat turn that worked, and of one that failed.
inline constexpr int64_t kChatTurnReward = 500;

// Records the turn: chat_goal (key -> route), chat_next (route|key -> what the
// turn did, 180 bytes), chat (key -> what the turn did, 220 bytes) and, for a
// reason of 6 bytes or more, chat_why (key -> reason, 220 bytes, always ok).
// Nothing is recorded when dir is empty or the message's key is under 4 bytes.
void tmap_chat_lut_update(std::string_view dir, std::string_view message, std::string_view route,
                          std::string_view next, std::string_view why, bool ok, int64_t reward);

// Counts the tool's outcome for the route (an "expect" row route|tool -> "ok"
// or "fail") and, when the outcome is a surprise (a failure, or a success where
// the table expected something else), appends a note for the model to out and
// returns true.
bool surprise_note(std::string_view dir, std::string_view route, std::string_view tool, bool ok, std::string& out);

// What the environment run loop leaves for the next verdict: the thought-map
// directory of its last run and, when that run ended on a learned "(done)", the
// situation it ended in. The run loop sets both; tmap_verdict_update consumes
// the cause.
struct TmapRunState {
  std::string run_dir;
  std::string pending_done_cause;
};
TmapRunState& tmap_run_state();

// With record set, a pending done cause and a run directory: records the next
// row (cause -> "(done)") with the verdict and logs
// "env map: done after <cause> held" or "... was too early". Always clears the
// pending cause.
void tmap_verdict_update(bool ok, bool record);

}  // namespace env
