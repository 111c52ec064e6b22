// The agent's loop with a reader of its standard output that lags (a pipe of
// one page that nobody reads): the first day's dream of a store of months
// fills the pipe, messages are still taken in and answered, and a stop ends
// the agent whether or not anybody reads; a reader that reads at the stop
// gets every line, the dream's bounded. The program itself against the fake
// Raror server and the fake model server.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/agent_process.h"
#include "testing/fake_model.h"
#include "testing/fake_raror.h"
#include "testing/test_server.h"

namespace {

using vesk_testing::AgentProcess;
using vesk_testing::patience_s;

constexpr int kPipeBytes = 4096;
constexpr int kStaleFacts = 3000;

class SlowReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(model.ok());
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
    env = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
           "HOME=" + home.path,
           "VESK_AI_ROOT=" + root.path,
           "NEVO_LAZY_LOAD=1",
           "NEVO_RAROR_URL=" + server.url() + "/",
           "NEVO_RAROR_TOKEN=test-token",
           "NEVO_HEARTBEAT_S=30",
           "VESK_GGUF_URL=" + model.url()};
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/script", R"({"channels":[{"code":"general"}]})"),
              "");
    ASSERT_TRUE(model.script(R"({"completions":[{"content":"Doing well, thanks for asking!"}]})"));
    // Facts quarantined months ago and never proved: the first dream marks
    // every one stale.
    std::string facts;
    for (int id = 1; id <= kStaleFacts; ++id) {
      facts += std::to_string(id) + "\t1000000\tnote." + std::to_string(id) + "\tself:nevo\tuntrusted\tquarantine\told\n";
    }
    ASSERT_TRUE(platform::make_dirs(store()));
    ASSERT_TRUE(platform::write_file(store() + "/facts.tsv", facts));
  }

  // Starts the agent with its output held, waits until the dream has run
  // (its section is journalled), has a message answered while the pipe
  // holds what it held then (nobody reads; the dream's line alone is more
  // than a page), and stops the agent.
  AgentProcess& answer_while_output_waits_then_stop() {
    agent.emplace(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env, work.path, std::vector<std::string>{},
                  kPipeBytes);
    AgentProcess& run = *agent;
    run.hold_output(true);
    EXPECT_TRUE(run.wait_for(
        [&] {
          return platform::read_file(store() + "/DREAMS.md").value_or("").find(": 3000 changes, applied\n") !=
                 std::string::npos;
        },
        patience_s))
        << run.err;
    const int in_pipe = run.output_bytes_waiting();
    EXPECT_GT(in_pipe, 0);
    EXPECT_NE(vesk_testing::control_call(server, "POST", "/_control/new-message",
                                         R"({"channelCode":"general","message":{"id":50,"user_id":2,)"
                                         R"("username":"alice","content":"@Nevo how are you?","bot":false}})"),
              "");
    EXPECT_TRUE(run.wait_for([&] { return !sent_messages().empty(); }, patience_s)) << run.err;
    EXPECT_EQ(run.output_bytes_waiting(), in_pipe) << "nobody read meanwhile";
    EXPECT_EQ(kill(run.pid(), SIGTERM), 0);
    return run;
  }

  std::string store() const { return home.path + "/.local/share/nevo/orlem"; }
  std::vector<platform::JsonValue> sent_messages() {
    return vesk_testing::received_events(server, "send-message");
  }

  vesk_testing::NodeServer server{vesk_testing::source_path("testing/fake_raror.js")};
  vesk_testing::FakeModel model;
  platform::TempDir home{"slow-reader-home"};
  platform::TempDir root{"slow-reader-root"};
  platform::TempDir work{"slow-reader-work"};
  std::vector<std::string> env;
  std::optional<AgentProcess> agent;
};

TEST_F(SlowReader, AMessageIsAnsweredWhileOutputWaitsAndAStopEndsTheAgentThoughNobodyReads) {
  AgentProcess& run = answer_while_output_waits_then_stop();
  ASSERT_FALSE(sent_messages().empty());
  EXPECT_EQ(platform::json_string_member(sent_messages()[0], "content"), "Doing well, thanks for asking!");
  const int in_pipe = run.output_bytes_waiting();
  EXPECT_EQ(run.wait_exit(AgentProcess::stop_limit_s), 0) << run.err;
  // What the pipe held is all it wrote; the rest was let go at the end.
  EXPECT_EQ(run.output_bytes_waiting(), in_pipe);
  run.hold_output(false);
  EXPECT_TRUE(run.wait_for_text("env selftest: ", patience_s)) << run.out;
  EXPECT_EQ(run.count("Nevo heard alice"), 0) << run.out;
}

TEST_F(SlowReader, AReaderThatReadsAtTheStopGetsEveryLineTheDreamsBounded) {
  AgentProcess& run = answer_while_output_waits_then_stop();
  run.hold_output(false);
  EXPECT_EQ(run.wait_exit(AgentProcess::stop_limit_s), 0) << run.err;
  const std::size_t dream = run.out.find("Nevo dream: - stale #1 note.1 = old (quarantined, never verified)\n");
  ASSERT_NE(dream, std::string::npos) << run.out;
  const std::size_t more = run.out.find("- stale #100 note.100 = old (quarantined, never verified)\n"
                                        "... and 2900 more changes\napplied ",
                                        dream);
  EXPECT_NE(more, std::string::npos) << run.out.substr(dream, 6000);
  EXPECT_EQ(run.count("- stale #101 "), 0);
  const std::size_t heard = run.out.find("Nevo heard alice in #general (message 50, live)\n");
  ASSERT_NE(heard, std::string::npos) << run.out;
  EXPECT_GT(heard, more);
  EXPECT_NE(run.out.find("Nevo replied to alice in #general (len=30", heard), std::string::npos) << run.out;
  EXPECT_EQ(run.count("let go, standard output did not take them"), 0) << "a page waited, far below the bound";
  EXPECT_TRUE(run.out.ends_with("\n"));
}

}  // namespace
