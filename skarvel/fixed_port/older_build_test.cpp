// The program itself against a model server on 8807, the port that gives the
// bot Nevo its prefix slot 1, run as an older llama-server build with few
// slots (-np 1): such a build never serves a slot at or past its count. These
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

// The chat server with two channels, so that no reply repeats the last one in
// its channel, and the settings of an agent whose model server is on 8807.
class OlderBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(raror.ok());
    ASSERT_NE(vesk_testing::control_call(raror, "POST", "/_control/script",
                                         R"({"channels":[{"code":"general"},{"code":"dev"}]})"),
              "");
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
  }

  // NEVO_LAZY_LOAD is left unset: the warm-up runs.
  std::vector<std::string> env() const {
    return {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "HOME=" + home.path,
            "VESK_AI_ROOT=" + root.path,
            "NEVO_RAROR_URL=" + raror.url() + "/",
            "NEVO_RAROR_TOKEN=test-token",
            "NEVO_HEARTBEAT_S=30",
            "VESK_GGUF_URL=http://127.0.0.1:8807",
            "NEVO_ENV_URL=http://127.0.0.1:8807"};
  }

  void say(const std::string& channel, int64_t id, const std::string& content) {
    const std::string body = R"({"channelCode":")" + channel + R"(","message":{"id":)" + std::to_string(id) +
                             R"(,"user_id":2,"username":"alice","content":")" + content + R"(","bot":false}})";
    ASSERT_NE(vesk_testing::control_call(raror, "POST", "/_control/new-message", body), "");
  }

  // Every raw completion went to slot 0, the one slot of the server.
  static void expect_only_slot_zero(const FakeModel& model) {
    for (const ModelRequest& completion : model.requests_to("/completion")) {
      const std::optional<platform::JsonValue> body = platform::json_parse(completion.body);
      ASSERT_TRUE(body) << completion.body;
      EXPECT_EQ(platform::json_int_member(*body, "id_slot"), 0) << completion.body.substr(0, 200);
    }
  }

  NodeServer raror{vesk_testing::source_path("testing/fake_raror.js")};
  platform::TempDir home{"older-home"};
  platform::TempDir root{"older-root"};
  platform::TempDir work{"older-work"};
};

// Start-up and every turn answer within the tests' patience: the agent sends
// the slot the server would use, slot 1 wrapped into the one slot there is.
TEST_F(OlderBuild, WithOneSlotTheWarmUpAndEveryTurnAreServed) {
  FakeModel model({"--port", "8807"});
  ASSERT_TRUE(model.ok()) << "port 8807 is taken";
  ASSERT_TRUE(model.script(R"({"total_slots":1,"wrap_slots":false})"));

  AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env(), work.path);
  ASSERT_TRUE(run.wait_for_text("Nevo [boot prefix warm ok on slot 1 in ", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  say("general", 50, "@Nevo how are you?");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #general", patience_s)) << run.out;
  say("dev", 51, "@Nevo and over here?");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #dev", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);

  EXPECT_NE(run.out.find("tex: model server http://127.0.0.1:8807 has 1 slot, which leaves none apart for the "
                         "cached prefix on slot 1: start it with -np 3 or more\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(vesk_testing::received_events(raror, "send-message").size(), 2u);
  EXPECT_GE(model.requests_to("/completion").size(), 3u) << "the warm-up and a round of each turn";
  expect_only_slot_zero(model);
  EXPECT_FALSE(model.requests_to("/slots/0").empty());
  for (const ModelRequest& request : model.requests()) EXPECT_NE(request.path, "/slots/1");
}

// The server comes back with one slot between two turns: the restore of the
// prefix on slot 1 is refused, and the next message is answered all the same,
// warmed and saved on the one slot there is, without a wait on a slot that
// build never serves.
TEST_F(OlderBuild, RestartedWithFewerSlotsBetweenTwoTurnsItAnswersTheNextMessage) {
  std::optional<FakeModel> model;
  model.emplace(std::vector<std::string>{"--port", "8807"});
  ASSERT_TRUE(model->ok()) << "port 8807 is taken";
  // The style note of a first chat is the turn's last request: once it is
  // kept, nothing of the turn is left to meet the restart.
  ASSERT_TRUE(model->script(
      R"({"total_slots":4,"wrap_slots":false,"chat":[)"
      R"({"contains":"style profiler","content":"Keep it brief and playful with light teasing."},)"
      R"({"contains":"memory-integrity classifier","content":"{\"allow\":true}"}]})"));

  AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env(), work.path);
  ASSERT_TRUE(run.wait_for_text("Nevo [boot prefix warm ok on slot 1 in ", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  say("general", 50, "@Nevo how are you?");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #general", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for_text("Nevo [persona updated for alice (turn 1)]", patience_s)) << run.out;

  model.reset();
  model.emplace(std::vector<std::string>{"--port", "8807"});
  ASSERT_TRUE(model->ok()) << "port 8807 was taken meanwhile";
  ASSERT_TRUE(model->script(R"({"total_slots":1,"wrap_slots":false})"));
  say("dev", 51, "@Nevo and over here?");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #dev", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);

  EXPECT_EQ(vesk_testing::received_events(raror, "send-message").size(), 2u);
  EXPECT_EQ(model->requests_to("/slots/1").size(), 1u) << "the one refused restore";
  EXPECT_FALSE(model->requests_to("/slots/0").empty());
  EXPECT_FALSE(model->requests_to("/completion").empty());
  expect_only_slot_zero(*model);
  for (const ModelRequest& chat : model->requests_to("/v1/chat/completions")) {
    const std::optional<platform::JsonValue> body = platform::json_parse(chat.body);
    ASSERT_TRUE(body) << chat.body;
    EXPECT_EQ(platform::json_member(*body, "id_slot"), nullptr) << chat.body.substr(0, 200);
  }
}

}  // namespace
