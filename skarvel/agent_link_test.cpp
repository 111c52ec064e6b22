// The chat link end to end, against a bare WebSocket peer in this process that
// sends what no real server would: the agent runs as its own process, so the
// peer is stepped while the test waits for the agent's output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/agent_process.h"
#include "testing/raw_link_peer.h"

namespace {

using vesk_testing::AgentProcess;
using vesk_testing::RawLinkPeer;

// The resident memory of a running process in KiB; -1 when it cannot be read.
int64_t resident_kib(pid_t pid) {
  const std::string status = platform::read_file("/proc/" + std::to_string(pid) + "/status").value_or("");
  const std::size_t at = status.find("\nVmRSS:");
  if (at == std::string::npos) return -1;
  return std::strtoll(status.c_str() + at + 7, nullptr, 10);
}

class AgentLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
  }

  // The token is one letter, so any text that hides it by letters shows.
  AgentProcess& start(const std::vector<std::string>& more_environment = {}) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                                            "HOME=" + home.path,
                                            "VESK_AI_ROOT=" + root.path,
                                            "NEVO_LAZY_LOAD=1",
                                            "NEVO_RAROR_URL=" + peer.url(),
                                            "NEVO_HEARTBEAT_S=30",
                                            "NEVO_RAROR_TOKEN=t"};
    environment.insert(environment.end(), more_environment.begin(), more_environment.end());
    agent.emplace(std::string(VESK_BINARY_DIR) + "/bin/skarvel", environment, work.path);
    return *agent;
  }
  // Waits for `done`, stepping the peer meanwhile.
  bool until(const std::function<bool()>& done, double limit_s = 20) {
    return agent->wait_for(
        [&] {
          peer.step();
          return done();
        },
        limit_s);
  }
  bool received(const std::string& text) {
    for (const std::string& t : peer.received()) {
      if (t == text) return true;
    }
    return false;
  }
  // Plays the server up to the "listening as" banner, with the test's own
  // Engine.IO open packet.
  void serve_session(const std::string& open_packet) {
    ASSERT_TRUE(until([&] { return peer.send(open_packet); })) << agent->out;
    ASSERT_TRUE(until([&] { return received(R"(40{"token":"t"})"); })) << agent->out;
    ASSERT_TRUE(peer.send(R"(40{"sid":"s"})"));
    ASSERT_TRUE(peer.send(R"(42["session-info",{"id":1,"username":"nevo","is_bot":true}])"));
    ASSERT_TRUE(until([&] { return received(R"(42["get-channels"])"); })) << agent->out;
    ASSERT_TRUE(peer.send(R"(42["channels-list",[{"code":"general"}]])"));
    ASSERT_TRUE(until([&] { return agent->count(" listening as nevo (id=1)") == 1; })) << agent->out;
  }
  // A live message the agent answers: it is heard only while the session runs.
  void expect_heard_after(const std::string& what, int id = 9) {
    const std::string number = std::to_string(id);
    ASSERT_TRUE(peer.send(R"(42["new-message",{"channelCode":"general","message":{"id":)" + number +
                          R"(,"user_id":2,"username":"sam","content":"@nevo still there?"}}])"));
    EXPECT_TRUE(until([&] { return agent->count("Nevo heard sam in #general (message " + number + ", live)") == 1; },
                      60))
        << what << "\n" << agent->out;
    EXPECT_EQ(agent->count("Raror disconnected"), 0) << agent->out;
  }

  RawLinkPeer peer;
  platform::TempDir home{"link-home"};
  platform::TempDir root{"link-root"};
  platform::TempDir work{"link-work"};
  std::optional<AgentProcess> agent;
};

TEST_F(AgentLink, ASilentServerIsTriedAgainEveryThreeSeconds) {
  peer.silent = true;  // accepts, and never answers the upgrade
  AgentProcess& run = start();
  std::vector<double> tries;
  ASSERT_TRUE(until(
      [&] {
        while (static_cast<int>(tries.size()) < peer.accepted) tries.push_back(platform::mono_seconds());
        return tries.size() >= 4;
      },
      60))
      << run.out;
  EXPECT_EQ(run.stop(), 0);
  // Each try has its 3 s, counted from the start of the one before: a sound
  // loop's gaps are 3 s and a little. Twice that leaves a loaded machine room,
  // while a pause counted from the end of a try's own wait, or a connect that
  // held the loop, lengthens every gap past it. A try is seen when this loop
  // next looks, so one seen late shortens the gap after it; over three gaps
  // that lateness counts once, and a loop that waits less than its 3 s shows.
  for (std::size_t i = 1; i < tries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(tries[i] - tries[i - 1], 1.5);
    EXPECT_LT(tries[i] - tries[i - 1], 6.0);
  }
  EXPECT_GT((tries.back() - tries.front()) / static_cast<double>(tries.size() - 1), 2.7);
  const std::string line = "Nevo Raror disconnected (connect timed out) \xE2\x80\x94 reconnecting in 3s...\n";
  EXPECT_GE(run.count(line), 2) << run.out;
  EXPECT_EQ(run.out.find("***"), std::string::npos) << run.out;
}

TEST_F(AgentLink, HostilePingTimesAreHeldInBoundsAndTheSessionGoesOn) {
  start();
  serve_session(R"(0{"sid":"a","pingInterval":9223372036854775807,"pingTimeout":9223372036854775807})");
  EXPECT_EQ(agent->count("chat link: the server's ping interval 9223372036854775807 ms and timeout "
                         "9223372036854775807 ms are out of range; using 300000 ms and 300000 ms\n"),
            1)
      << agent->out;
  expect_heard_after("after the hostile open packet");
  EXPECT_EQ(agent->stop(), 0);
  EXPECT_EQ(agent->err, "");
}

// 40 MiB of acknowledgements nobody asked for: kept, they would stay resident
// for as long as the link lives. The sanitizer's quarantine would hold freed
// memory as well, so the agent runs without it here and what stays resident is
// what it keeps.
TEST_F(AgentLink, AFloodOfAcknowledgementsNobodyAskedForIsDropped) {
  start({"ASAN_OPTIONS=quarantine_size_mb=0"});
  serve_session(R"(0{"sid":"a","pingInterval":25000,"pingTimeout":20000})");
  expect_heard_after("before the flood", 8);
  const int64_t before = resident_kib(agent->pid());
  const std::string big(200 * 1024, 'a');
  for (int number = 1; number <= 200; ++number) ASSERT_TRUE(peer.send("43" + std::to_string(number) + "[\"" + big + "\"]"));
  expect_heard_after("after the flood");
  const int64_t after = resident_kib(agent->pid());
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 20 * 1024) << "KiB resident before the flood: " << before << ", after it: " << after;
  EXPECT_EQ(agent->count("chat link: dropped an acknowledgement nobody asked for (number 1); "
                         "later ones are dropped silently\n"),
            1)
      << agent->out;
  EXPECT_EQ(agent->stop(), 0);
  EXPECT_EQ(agent->err, "");
}

}  // namespace
