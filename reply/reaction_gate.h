#pragma once
// Whether a picked emoji reaction actually goes out, so that the agent does not
// react to everything: strong picks always do, weaker ones need a few messages
// and some time since the channel's last reaction, and pass a fixed
// per-message chance. The record the gate reads is kept per channel.

#include <cstdint>
#include <string>

namespace reply {

// Reaction pacing of one channel.
struct ReactionPace {
  std::string channel_code;
  double last_reaction_s = -200.0;  // monotonic seconds of the last attempt
  int64_t messages_since = 5;
};

// The gate, for a pick of `level` (pick_reaction's score) on message `id`, with
// `messages_since` counted in the channel since its last reaction attempt (this
// message included) and `elapsed_s` seconds since that attempt. Level 3 or more
// always reacts; below that nothing goes out at level 0 or less, under 4
// messages or under 95 s. Then r = ((id AND 4095) * 73 + 19) mod 10: level 2
// reacts when r < 4 (addressed) or r < 3; level 1 only when addressed, with at
// least 9 messages and r = 0.
bool should_react(int level, int64_t messages_since, double elapsed_s, int64_t id, bool addressed);

}  // namespace reply
