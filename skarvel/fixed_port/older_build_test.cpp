// The program itself against a model server on 8807, the port that gives the
// bot Nevo its prefix slot 1, run as an older llama-server build with few
// slots (-np 1), restarted with fewer, without a slot count or not up at all:
// such a build never serves a slot at or past its count. These cases hold the
// fixed-port lock, so they never meet another server there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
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

// The answers to a turn's notes: the style note of a first chat, the turn's
// last request, and the memory judge.
const char* const kNoteChats =
    R"("chat":[{"contains":"style profiler","content":"Keep it brief and playful with light teasing."},)"
    R"({"contains":"memory-integrity classifier","content":"{\"allow\":true}"}])";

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

  void say(const std::string& channel, int64_t id, const std::string& content, const std::string& user = "alice",
           int64_t user_id = 2) {
    const std::string body = R"({"channelCode":")" + channel + R"(","message":{"id":)" + std::to_string(id) +
                             R"(,"user_id":)" + std::to_string(user_id) + R"(,"username":")" + user +
                             R"(","content":")" + content + R"(","bot":false}})";
    ASSERT_NE(vesk_testing::control_call(raror, "POST", "/_control/new-message", body), "");
  }

  // The start's warm-up of slot 1, and a first turn kept whole with its style
  // note, the turn's last request.
  void warm_start_and_first_turn(AgentProcess& run) {
    ASSERT_TRUE(run.wait_for_text("Nevo [boot prefix warm ok on slot 1 in ", patience_s)) << run.out;
    ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
    say("general", 50, "@Nevo how are you?");
    ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #general", patience_s)) << run.out;
    ASSERT_TRUE(run.wait_for_text("Nevo [persona updated for alice (turn 1)]", patience_s)) << run.out;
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
                         "cached prefix on slot 1: start it with -np 3 and -c 98304, so that each slot keeps its "
                         "32768 tokens\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(vesk_testing::received_events(raror, "send-message").size(), 2u);
  EXPECT_GE(model.requests_to("/completion").size(), 3u) << "the warm-up and a round of each turn";
  expect_only_slot_zero(model);
  EXPECT_FALSE(model.requests_to("/slots/0").empty());
  for (const ModelRequest& request : model.requests()) EXPECT_NE(request.path, "/slots/1");
}

// The server comes back with one slot between two turns, as a new process
// that lost its slot files: the next message is answered all the same, the
// prefix warmed and saved on the one slot there is, without a wait on a slot
// that build never serves.
TEST_F(OlderBuild, RestartedWithFewerSlotsBetweenTwoTurnsItAnswersTheNextMessage) {
  std::optional<FakeModel> model;
  model.emplace(std::vector<std::string>{"--port", "8807"});
  ASSERT_TRUE(model->ok()) << "port 8807 is taken";
  // The style note of a first chat is the turn's last request: once it is
  // kept, nothing of the turn is left to meet the restart.
  ASSERT_TRUE(model->script(R"({"total_slots":4,"wrap_slots":false,)" + std::string(kNoteChats) + "}"));

  AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env(), work.path);
  ASSERT_NO_FATAL_FAILURE(warm_start_and_first_turn(run));

  model.reset();
  model.emplace(std::vector<std::string>{"--port", "8807"});
  ASSERT_TRUE(model->ok()) << "port 8807 was taken meanwhile";
  ASSERT_TRUE(model->script(R"({"total_slots":1,"wrap_slots":false})"));
  say("dev", 51, "@Nevo and over here?");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #dev", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);

  EXPECT_EQ(vesk_testing::received_events(raror, "send-message").size(), 2u);
  EXPECT_TRUE(model->requests_to("/slots/1").empty()) << "the slot is counted anew before any request names it";
  EXPECT_FALSE(model->requests_to("/slots/0").empty());
  EXPECT_FALSE(model->requests_to("/completion").empty());
  expect_only_slot_zero(*model);
  for (const ModelRequest& chat : model->requests_to("/v1/chat/completions")) {
    const std::optional<platform::JsonValue> body = platform::json_parse(chat.body);
    ASSERT_TRUE(body) << chat.body;
    EXPECT_EQ(platform::json_member(*body, "id_slot"), nullptr) << chat.body.substr(0, 200);
  }
}

// An older build restarted in place, its slot files kept on a lasting
// --slot-save-path, with fewer slots between two turns, and with the prefix
// kept or changed (here by the model's template). Such a build holds a
// request for a slot it does not have for as long as the client waits; the
// stand-in drops it after a short while, so that a run that sent one shows it
// at once.
struct Restart {
  const char* label;
  int64_t from;
  int64_t to;
  bool prefix_changed;
};

void PrintTo(const Restart& restart, std::ostream* out) { *out << restart.label; }

class OlderBuildRestart : public OlderBuild, public ::testing::WithParamInterface<Restart> {};

TEST_P(OlderBuildRestart, TheNextMessageIsAnsweredOnSlotsTheBuildHas) {
  const Restart& restart = GetParam();
  FakeModel model({"--port", "8807"});
  ASSERT_TRUE(model.ok()) << "port 8807 is taken";
  ASSERT_TRUE(model.script("{\"total_slots\":" + std::to_string(restart.from) +
                           R"(,"wrap_slots":false,"unserved_ms":1500,)" + kNoteChats + "}"));

  AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env(), work.path);
  ASSERT_NO_FATAL_FAILURE(warm_start_and_first_turn(run));

  ASSERT_TRUE(model.forget_requests());
  ASSERT_TRUE(model.restart("{\"total_slots\":" + std::to_string(restart.to) +
                            (restart.prefix_changed ? R"(,"template":"gemma"})" : "}")));
  // A newcomer's first chat ends with a chat request for the style note.
  say("dev", 51, "@Nevo and over here?", "bob", 3);
  const auto turn_done = [&] {
    return run.count("Nevo [persona updated for bob (turn 1)]") > 0 && run.count("Nevo replied to bob in #dev") > 0;
  };
  ASSERT_TRUE(run.wait_for([&] { return turn_done() || model.unserved() != 0; }, patience_s)) << run.out;
  ASSERT_EQ(model.unserved(), 0) << run.out;
  EXPECT_EQ(run.stop(), 0);

  EXPECT_EQ(vesk_testing::received_events(raror, "send-message").size(), 2u);
  for (int64_t slot : model.named_slots()) EXPECT_LT(slot, restart.to);
  const int64_t prefix_slot = restart.to > 1 ? 1 : 0;
  const std::vector<ModelRequest> actions = model.requests_to("/slots/" + std::to_string(prefix_slot));
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.front().target, "/slots/" + std::to_string(prefix_slot) +
                                        (restart.prefix_changed ? "?action=save" : "?action=restore"));
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, OlderBuildRestart,
    ::testing::Values(Restart{"FourToThreePrefixKept", 4, 3, false}, Restart{"FourToThreePrefixChanged", 4, 3, true},
                      Restart{"FourToTwoPrefixKept", 4, 2, false}, Restart{"FourToTwoPrefixChanged", 4, 2, true},
                      Restart{"ThreeToTwoPrefixKept", 3, 2, false}, Restart{"ThreeToTwoPrefixChanged", 3, 2, true},
                      Restart{"FourToOnePrefixKept", 4, 1, false}, Restart{"FourToOnePrefixChanged", 4, 1, true}),
    [](const ::testing::TestParamInfo<Restart>& info) { return std::string(info.param.label); });

// An older build of one slot whose /props fails: the warm-up and the first
// turn go to its one slot, and /props is named in one line.
class OlderBuildWithoutProps : public OlderBuild, public ::testing::WithParamInterface<int> {};

TEST_P(OlderBuildWithoutProps, AnswersItsFirstMessage) {
  const std::string status = std::to_string(GetParam());
  FakeModel model({"--port", "8807"});
  ASSERT_TRUE(model.ok()) << "port 8807 is taken";
  ASSERT_TRUE(
      model.script(R"({"total_slots":1,"wrap_slots":false,"unserved_ms":1500,)" + std::string(kNoteChats) + "}"));
  ASSERT_TRUE(model.route(R"({"method":"GET","path":"/props","status":)" + status +
                          R"(,"body":"{\"error\":{\"code\":)" + status + R"(,\"message\":\"no props\"}}"})"));

  AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env(), work.path);
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  say("general", 50, "@Nevo how are you?");
  const auto turn_done = [&] {
    return run.count("Nevo [persona updated for alice (turn 1)]") > 0 &&
           run.count("Nevo replied to alice in #general") > 0;
  };
  ASSERT_TRUE(run.wait_for([&] { return turn_done() || model.unserved() != 0; }, patience_s)) << run.out;
  ASSERT_EQ(model.unserved(), 0) << run.out;
  EXPECT_EQ(run.stop(), 0);

  EXPECT_EQ(run.count("Nevo [boot prefix warm ok on slot 1 in "), 1) << run.out;
  EXPECT_EQ(run.count("model server http://127.0.0.1:8807/props gave no slot count (" + status +
                      "): no props; counting one slot until it gives one\n"),
            1)
      << run.out;
  for (int64_t slot : model.named_slots()) EXPECT_EQ(slot, 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, OlderBuildWithoutProps, ::testing::Values(500, 404));

// A model server that is down is told in one line, however many messages
// wait on it; once it is up, the next message is answered.
TEST_F(OlderBuild, AServerThatIsDownIsToldOnceAndTheMessageAfterItIsUpIsAnswered) {
  AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env(), work.path);
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  const std::string told = "model server http://127.0.0.1:8807 did not answer: ";
  say("general", 50, "@Nevo are you there?");
  say("dev", 51, "@Nevo hello?");
  say("general", 52, "@Nevo anyone?");
  // Each turn finds the server down, from its first request on; the full
  // prompts are told once, for the first.
  ASSERT_TRUE(run.wait_for_text("Nevo [tex open ", patience_s, 3)) << run.out;
  EXPECT_EQ(run.count("Nevo tex: prefix slot unavailable, sending full prompts"), 1) << run.out;

  FakeModel model({"--port", "8807"});
  ASSERT_TRUE(model.ok()) << "port 8807 is taken";
  say("dev", 53, "@Nevo now?");
  ASSERT_TRUE(run.wait_for_text("Nevo replied to alice in #dev", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.count(told), 1) << run.out;
  EXPECT_LT(run.out.find(told), run.out.find("Nevo heard alice in #dev (message 51")) << "told at the first message";
  EXPECT_EQ(vesk_testing::received_events(raror, "send-message").size(), 1u);
}

}  // namespace
