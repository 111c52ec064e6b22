// Replies end to end: the program itself against the fake Raror server, with
// a cleared environment, a fresh HOME and an AI root of its own. The reply
// turn answers every message with the same fixed text for now, which is what
// the repeat rule below is seen through; these runs get a scripted model
// server when the real turn takes its place.
#include <gtest/gtest.h>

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
using vesk_testing::NodeServer;

class AgentReplies : public ::testing::Test {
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
    script(R"({"channels":[{"code":"general"},{"code":"dev"}]})");
  }

  AgentProcess& start() {
    agent.emplace(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env, work.path);
    EXPECT_TRUE(agent->wait_for_text("heartbeat: first beat over", patience_s)) << agent->out;
    return *agent;
  }
  void script(const std::string& json) {
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/script", json), "");
  }
  void say(const std::string& channel, int64_t id, const std::string& speaker, int64_t user_id,
           const std::string& content, bool bot = false) {
    const std::string body = R"({"channelCode":")" + channel + R"(","message":{"id":)" + std::to_string(id) +
                             R"(,"user_id":)" + std::to_string(user_id) + R"(,"username":")" + speaker +
                             R"(","content":")" + content + R"(","bot":)" + (bot ? "true" : "false") + "}}";
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/new-message", body), "");
  }
  // The arguments of every send-message the server received.
  std::vector<platform::JsonValue> sent_messages() {
    return vesk_testing::received_events(server, "send-message");
  }

  NodeServer server{vesk_testing::source_path("testing/fake_raror.js")};
  vesk_testing::FakeModel model;
  platform::TempDir home{"reply-home"};
  platform::TempDir root{"reply-root"};
  platform::TempDir work{"reply-work"};
  std::vector<std::string> env;
  std::optional<AgentProcess> agent;
};

TEST_F(AgentReplies, AddressedMessageIsHeardTriagedAndAnswered) {
  AgentProcess& run = start();
  say("general", 50, "alice", 2, "@Nevo how are you?");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #general (len=", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for([&] { return !sent_messages().empty(); }, patience_s));
  EXPECT_EQ(run.stop(), 0);
  EXPECT_NE(run.out.find("Nevo heard alice in #general (message 50, live)\nNevo game session: false\n"
                         "Nevo replied to alice in #general (len="),
            std::string::npos)
      << run.out;

  const std::vector<platform::JsonValue> sent = sent_messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(platform::json_string_member(sent[0], "code"), "general");
  EXPECT_NE(platform::json_string_member(sent[0], "content").value_or(""), "");
  EXPECT_EQ(platform::json_int_member(sent[0], "replyTo"), 50);
  // Answered, and the reply came back from the server as the agent's own.
  const std::string ids = platform::read_file(home.path + "/.local/share/nevo/ids").value_or("");
  EXPECT_TRUE(ids.starts_with("a 50\n")) << ids;
}

TEST_F(AgentReplies, SixMessagesInARowFromAPeerBotGetFiveReplies) {
  env.push_back("NEVO_PEERS=kestel");
  AgentProcess& run = start();
  // Two channels in turn, so that no reply repeats the last one in its channel.
  for (int64_t n = 0; n < 6; ++n) {
    say(n % 2 == 0 ? "general" : "dev", 70 + n, "kestel", 3, "@Nevo round " + std::to_string(n), true);
  }
  ASSERT_TRUE(run.wait_for_text("Nevo heard kestel in #dev (message 75, live)", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for([&] { return sent_messages().size() >= 5; }, patience_s));
  // A person's message after the run is answered again.
  say("dev", 80, "alice", 2, "@Nevo hi");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #dev", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);

  EXPECT_EQ(run.count("Nevo heard kestel in #"), 6) << run.out;
  EXPECT_EQ(run.count("Nevo replied to kestel in #"), 5) << run.out;
  EXPECT_NE(run.out.find("Nevo heard kestel in #dev (message 75, live)\nNevo heard alice"), std::string::npos)
      << "the sixth is heard and nothing more" << run.out;
  std::vector<int64_t> reply_to;
  for (const platform::JsonValue& message : sent_messages()) {
    reply_to.push_back(platform::json_int_member(message, "replyTo").value_or(-1));
  }
  EXPECT_EQ(reply_to, (std::vector<int64_t>{70, 71, 72, 73, 74, 80}));
}

TEST_F(AgentReplies, SameReplyIsNotSentTwiceInOneChannel) {
  AgentProcess& run = start();
  say("general", 60, "alice", 2, "@Nevo hi");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #general", patience_s)) << run.out;
  say("general", 61, "alice", 2, "@Nevo again");
  ASSERT_TRUE(run.wait_for_text("Nevo game session: false", patience_s, 2)) << run.out;
  say("dev", 62, "alice", 2, "@Nevo over here");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #dev", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for([&] { return sent_messages().size() >= 2; }, patience_s));
  EXPECT_EQ(run.stop(), 0);

  EXPECT_EQ(run.count("Nevo replied to alice in #general"), 1) << run.out;
  const std::vector<platform::JsonValue> sent = sent_messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(platform::json_int_member(sent[0], "replyTo"), 60);
  EXPECT_EQ(platform::json_int_member(sent[1], "replyTo"), 62);
  EXPECT_EQ(platform::json_string_member(sent[1], "code"), "dev");
  EXPECT_EQ(platform::json_string_member(sent[0], "content"), platform::json_string_member(sent[1], "content"));
  // The silent repeat still counts as answered.
  const std::string ids = platform::read_file(home.path + "/.local/share/nevo/ids").value_or("");
  EXPECT_TRUE(ids.starts_with("a 60\na 61\na 62\n")) << ids;
}

}  // namespace
