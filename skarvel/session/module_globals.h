#pragma once
// The agent's module-wide values: the few parts of the chat session that code
// running inside a reply turn (the turn itself, its tools, the environment run)
// reads or changes, and the fixed texts the environment layer sends its model.
// init_globals gives every one of them its starting value.

#include <cstdint>
#include <string>
#include <string_view>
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
// reply turn runs; the reply dispatch answers it.
extern bool stop_pending;
extern int64_t stop_message_id;    // -1: none; never reset
extern std::string stop_requester; // at most stop_requester_max bytes
inline constexpr std::size_t stop_requester_max = 63;

// The JSON schema that constrains the environment model's answer (EnvReply):
// nine members, all required, written without white space.
inline constexpr std::string_view env_reply_schema =
    R"({"type":"object","properties":{)"
    R"("state":{"type":"string","maxLength":377},)"
    R"("why":{"type":"string","maxLength":177},)"
    R"("done":{"type":"boolean"},)"
    R"("next":{"type":"string","maxLength":97},)"
    R"("gives_away":{"type":"boolean"},)"
    R"("plan":{"type":"array","maxItems":12,"items":{"type":"string","maxLength":97}},)"
    R"("kind":{"type":"string","maxLength":27},)"
    R"("gauge":{"type":"string","maxLength":37},)"
    R"("less":{"type":"boolean"}},)"
    R"("required":["state","why","kind","done","next","gives_away","plan","gauge","less"]})";

// Gives every module-wide value of the agent its starting value: no channels,
// no deferred events, counters at 0, an interval of 60 s, no stop request, the
// shared server URL, bot name and token empty, and no finished turn waiting
// for learning. Called once by the program
// entry before agent_main.
void init_globals();

}  // namespace skarvel
