#pragma once
// What the end-to-end benchmarks share: the built agent run against the fake
// Raror server and the fake model server, messages injected one at a time and
// timed by the chat server's own clock, and the processor time of a child.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/agent_process.h"
#include "testing/fake_model.h"
#include "testing/test_server.h"

namespace bench_rig {

// The user id and name of the person who speaks in the benchmarks.
inline constexpr int64_t kSpeakerId = 2;
inline constexpr const char* kSpeaker = "sam";

// The server's time (ms) of the send-message frame that replies to `id`.
std::optional<double> reply_time(const vesk_testing::NodeServer& server, int64_t id);

// Waits for the server to have seen the reply to `id` and gives its time;
// `pause` passes a few milliseconds between two asks.
std::optional<double> await_reply_time(const vesk_testing::NodeServer& server, int64_t id,
                                       const std::function<void()>& pause);

// The chat server's script of channels c0 ... c<count - 1>.
std::string channels_script(int count);

// The fake Raror server with the channels c0 ... c<channels - 1> and the fake
// model server, which answers every chat call at once. When they are not
// ready, `problem` says which is not.
struct ChatServers {
  explicit ChatServers(int channels);
  bool ok() const { return problem.empty(); }

  vesk_testing::NodeServer server{vesk_testing::source_path("testing/fake_raror.js")};
  vesk_testing::FakeModel model;
  std::string problem;
};

// Sends the message of `kSpeaker` into the channel as a new message; gives the
// server's time when it went out.
std::optional<double> inject_message(const vesk_testing::NodeServer& server, const std::string& channel,
                                     int64_t id, const std::string& content);

// An AI root that holds the laws root file and the default trust policy.
bool make_ai_root(const std::string& root);

// The agent's environment: the lazy start, both servers, a long heartbeat.
std::vector<std::string> agent_environment(const std::string& home, const std::string& root,
                                           const std::string& raror_url, const std::string& model_url);

// One message per channel c<first> ... c<first + count - 1>, each after the
// reply to the last: the reply latencies (ms, by the server's clock), or
// nothing when a reply did not come (then `why` says which).
std::optional<std::vector<double>> agent_latencies(const vesk_testing::NodeServer& server,
                                                   vesk_testing::AgentProcess& agent, int first, int count,
                                                   std::string& why);

// Processor time (user and system) a process has used so far, in seconds;
// negative when it cannot be read.
double cpu_seconds(pid_t pid);

double median(std::vector<double> values);

}  // namespace bench_rig
