#pragma once
// The agent's module-wide values: the few parts of the chat session that code
// running inside a reply turn (the turn itself, its tools, the environment run)
// reads or changes. init_globals gives every one of them its starting value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace skarvel {

// One channel the agent listens to. Forum channels are never entered, so no
// forum flag is kept.
struct SessionChannel {
  std::string code;
  int64_t last_seen_id = -1;  // -1 while no message id is known for the channel
};

// Rebuilt by every channels-list; last_seen_id raised by message-history.
extern std::vector<SessionChannel> channels;
// Heartbeat polls sent since the process started; never reset.
extern int64_t beat_counter;
// Monotonic seconds of the last poll; minus heartbeat_s right after a channel
// list, so that the next poll goes out at once.
extern double last_poll_time;
// The poll interval in seconds.
extern double heartbeat_s;

// The stop request that the environment run takes from the channel while a
// reply turn runs; the reply dispatch answers it and clears the flag, and every
// environment run empties all three when it starts.
extern bool stop_pending;
extern int64_t stop_message_id;    // -1: none; the dispatch leaves it set
extern std::string stop_requester; // at most stop_requester_max bytes
inline constexpr std::size_t stop_requester_max = 63;
// The bot's own name as the environment run in progress set it, by which the
// run's event reader notices people addressing the bot, as it does by the
// account's name the turn's adapter carries; every run sets it.
extern std::string run_bot_name;   // at most run_bot_name_max bytes
inline constexpr std::size_t run_bot_name_max = 31;

// Gives every module-wide value of the agent its starting value: no channels,
// no deferred events, counters at 0, an interval of 60 s, no stop request or
// run bot name, the shared server URL, bot name and token empty, and no
// finished turn waiting for learning. Called once by the program entry before
// agent_main.
void init_globals();

}  // namespace skarvel
