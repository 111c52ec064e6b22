// How long the agent takes from a chat message to its reply, by the chat
// server's own clock: the fake Raror server notes when it emits an injected
// message and when the agent's send-message frame comes in. The agent is the
// built program with the lazy start, its model the fake model server, which
// answers every call at once: what is measured is the agent's own work,
// waking for the frame, intake, the reply turn with its model round trips on
// loopback, the review and delivery. The same messages then go to a bot that
// sends one model request per message, the least a chat bot does.
//
//   build/bench/reply_latency [messages [program]]
//
// 50 messages by default, to build/bin/skarvel of this build (a sanitizer
// build is several times slower than a release build of the same code).
//
// Each message goes to a channel of its own (a reply the same as the last one
// in a channel is not sent again), one at a time: the next is injected once
// the reply to the last has come.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/chat_rig.h"
#include "bench/one_request_bot.h"
#include "platform/temp.h"
#include "testing/agent_process.h"

namespace {

int fail(const std::string& why, const vesk_testing::AgentProcess* agent = nullptr) {
  std::fprintf(stderr, "reply_latency: %s\n", why.c_str());
  if (agent != nullptr) std::fprintf(stderr, "agent output:\n%s%s", agent->out.c_str(), agent->err.c_str());
  return 1;
}

void print(const char* who, const std::vector<double>& latencies_ms) {
  const double max = *std::max_element(latencies_ms.begin(), latencies_ms.end());
  std::printf("%s over %zu messages, by the server's clock: median %.3f ms, max %.3f ms\n", who,
              latencies_ms.size(), bench_rig::median(latencies_ms), max);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  // Absolute: the agent runs in a folder of its own.
  const std::string program =
      argc > 2 ? std::filesystem::absolute(argv[2]).string() : std::string(VESK_BINARY_DIR) + "/bin/skarvel";

  std::optional<std::vector<double>> agent_ms;
  {
    const bench_rig::ChatServers servers(count);
    if (!servers.ok()) return fail(servers.problem);

    platform::TempDir home{"latency-home"};
    platform::TempDir root{"latency-root"};
    platform::TempDir work{"latency-work"};
    if (!bench_rig::make_ai_root(root.path)) return fail("cannot prepare the AI root");
    vesk_testing::AgentProcess agent(
        program, bench_rig::agent_environment(home.path, root.path, servers.server.url(), servers.model.url()),
        work.path);
    if (!agent.wait_for_text("heartbeat: first beat over", 30)) return fail("the agent did not come up", &agent);
    std::string why;
    agent_ms = bench_rig::agent_latencies(servers.server, agent, 0, count, why);
    if (!agent_ms) return fail(why, &agent);
    agent.stop();
  }

  const bench_rig::ChatServers servers(count);
  if (!servers.ok()) return fail("the servers of the one-request bot did not start");
  std::string why;
  const std::optional<std::vector<double>> bot_ms =
      bench_rig::one_request_bot_latencies(servers.server, servers.model.chat_url(), 0, count, why);
  if (!bot_ms) return fail(why);

  print("reply latency", *agent_ms);
  print("a bot that sends one request", *bot_ms);
  return 0;
}
