#pragma once
// The yardstick of the reply latency: the least a chat bot does. It is logged
// in like the agent, and for each message of someone else it sends one chat
// request to the model server and the answer back as the reply. It runs in a
// child process of its own, as the agent does.

#include <optional>
#include <string>
#include <vector>

#include "testing/test_server.h"

namespace bench_rig {

// One message per channel c<first> ... c<first + count - 1>, each after the
// reply to the last, answered by the bot: the reply latencies (ms, by the
// server's clock), or nothing when a reply did not come (then `why` says why).
std::optional<std::vector<double>> one_request_bot_latencies(const vesk_testing::NodeServer& server,
                                                             const std::string& model_chat_url, int first,
                                                             int count, std::string& why);

}  // namespace bench_rig
