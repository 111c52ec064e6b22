// The program itself against a model server on 8807, the port that gives the
// bot Nevo its prefix slot 1, run as an older llama-server build with one
// slot (-np 1): such a build never serves a slot at or past its count. These
// cases hold the fixed-port lock, so they never meet another server there.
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
using vesk_testing::FakeModel;
using vesk_testing::ModelRequest;
using vesk_testing::NodeServer;
using vesk_testing::patience_s;

void say(const NodeServer& raror, const std::string& channel, int64_t id, const std::string& content) {
  const std::string body = R"({"channelCode":")" + channel + R"(","message":{"id":)" + std::to_string(id) +
                           R"(,"user_id":2,"username":"alice","content":")" + content + R"(","bot":false}})";
  ASSERT_NE(vesk_testing::control_call(raror, "POST", "/_control/new-message", body), "");
}

// Start-up and every turn answer within the tests' patience: the agent sends
// the slot the server would use, slot 1 wrapped into the one slot there is.
TEST(OlderBuild, WithOneSlotTheWarmUpAndEveryTurnAreServed) {
  FakeModel model({"--port", "8807"});
  ASSERT_TRUE(model.ok()) << "port 8807 is taken";
  ASSERT_TRUE(model.script(R"({"total_slots":1,"wrap_slots":false})"));
  NodeServer raror{vesk_testing::source_path("testing/fake_raror.js")};
  ASSERT_TRUE(raror.ok());
  ASSERT_NE(vesk_testing::control_call(raror, "POST", "/_control/script",
                                       R"({"channels":[{"code":"general"},{"code":"dev"}]})"),
            "");
  platform::TempDir home("older-home");
  platform::TempDir root("older-root");
  platform::TempDir work("older-work");
  ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
  ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
  // NEVO_LAZY_LOAD is left unset: the warm-up runs.
  const std::vector<std::string> env = {
      "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
      "HOME=" + home.path,
      "VESK_AI_ROOT=" + root.path,
      "NEVO_RAROR_URL=" + raror.url() + "/",
      "NEVO_RAROR_TOKEN=test-token",
      "NEVO_HEARTBEAT_S=30",
      "VESK_GGUF_URL=http://127.0.0.1:8807",
      "NEVO_ENV_URL=http://127.0.0.1:8807"};

  AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env, work.path);
  ASSERT_TRUE(run.wait_for_text("Nevo [boot prefix warm ok on slot 1 in ", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  // Two channels, so that no reply repeats the last one in its channel.
  say(raror, "general", 50, "@Nevo how are you?");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #general", patience_s)) << run.out;
  say(raror, "dev", 51, "@Nevo and over here?");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #dev", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);

  EXPECT_NE(run.out.find("tex: model server http://127.0.0.1:8807 has 1 slot, which leaves none apart for the "
                         "cached prefix on slot 1: start it with -np 3 or more\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(vesk_testing::received_events(raror, "send-message").size(), 2u);
  const std::vector<ModelRequest> completions = model.requests_to("/completion");
  EXPECT_GE(completions.size(), 3u) << "the warm-up and a round of each turn";
  for (const ModelRequest& completion : completions) {
    const std::optional<platform::JsonValue> body = platform::json_parse(completion.body);
    ASSERT_TRUE(body) << completion.body;
    EXPECT_EQ(platform::json_int_member(*body, "id_slot"), 0) << completion.body.substr(0, 200);
  }
  EXPECT_FALSE(model.requests_to("/slots/0").empty());
  for (const ModelRequest& request : model.requests()) EXPECT_NE(request.path, "/slots/1");
}

}  // namespace
