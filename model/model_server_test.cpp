#include "model/model_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "model/chat_client.h"
#include "model/prefix_slot.h"
#include "model/raw_completion.h"
#include "model/tool_schemas.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "testing/fake_model.h"

namespace model {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::ModelRequest;
using vesk_testing::ScopedEnv;

// The prefix slot of the bot Nevo on the port 8807, the one a restart leaves
// without a slot on a server of fewer slots.
constexpr int64_t kPrefixSlot = 1;
// An older build holds a request for a slot it does not have for as long as
// the client waits: the tests' own short limit makes such a request fail at
// once instead.
const std::string kOlderBuild = R"("wrap_slots":false,"unserved_ms":1500)";

std::size_t warm_ups(const FakeModel& server) {
  std::size_t count = 0;
  for (const ModelRequest& request : server.requests_to("/completion"))
    if (request.body.find(R"("n_predict":0,)") != std::string::npos) ++count;
  return count;
}

// One older build with its connections kept, as the agent keeps them (the
// test's own calls to the server ride on them too, so that no control call
// opens a connection between a restart and the turn after it), and a turn's
// requests to it: the chat path's calls of every kind, the prefix's
// preparation on slot 1, and a raw completion on the prepared slot.
class OlderBuildServer {
 public:
  explicit OlderBuildServer(int64_t slots) {
    ok_ = server.ok() && server.script("{\"total_slots\":" + std::to_string(slots) + "," + kOlderBuild + "}");
    platform::http_keep_connections_to(server.url());
  }
  bool ok() const { return ok_ && !home.path.empty(); }

  bool chat_calls() {
    std::string out;
    bool answered = llm_chat_call(server.chat_url(), "S", "U", out, "", "0.6");
    answered = env_chat_call(server.chat_url(), "S", "U", out, "", "0.4", "") && answered;
    return chat_request_response(server.chat_url(), "S", "U", "0.2", true, 64).status == 200 && answered;
  }
  bool prepare(PrefixSlot& slot, const std::string& system) {
    slot = PrefixSlot{};
    return prepare_prefix_slot(slot, server.url(), kPrefixSlot, "Nevo", "chat", system, tool_schemas(false));
  }
  static bool complete(PrefixSlot& slot) {
    slot.prompt = slot.prefix_text + "hi" + slot.generation_tail;
    std::string out;
    return completion_call(slot, out, "", "0.6");
  }

  FakeModel server;
  platform::TempDir home{"model-home"};
  ScopedEnv home_env{"HOME", home.path.c_str()};
  ScopedEnv tex_file{"NEVO_TEX_FILE", nullptr};

 private:
  bool ok_ = false;
};

struct Restart {
  int64_t from;
  int64_t to;
};
const Restart kRestarts[] = {{4, 3}, {4, 2}, {3, 2}, {4, 1}};

// The server comes back with fewer slots between two turns. The next turn's
// requests name no slot at or past the new count, whichever of them comes
// first: the count is taken anew once, and a prefix that stayed the same is
// restored from the file the server kept.
void expect_the_turn_after_a_restart_served(bool prefix_changed) {
  for (const Restart& restart : kRestarts) {
    for (bool chat_first : {true, false}) {
      SCOPED_TRACE(std::to_string(restart.from) + " slots to " + std::to_string(restart.to) +
                   (chat_first ? ", a chat call first" : ", the preparation first"));
      OlderBuildServer older(restart.from);
      ASSERT_TRUE(older.ok());
      testing::internal::CaptureStdout();
      PrefixSlot slot;
      EXPECT_TRUE(older.prepare(slot, "You are Nevo."));
      EXPECT_TRUE(OlderBuildServer::complete(slot));
      EXPECT_TRUE(older.chat_calls());
      ASSERT_TRUE(older.server.forget_requests());
      ASSERT_TRUE(older.server.restart("{\"total_slots\":" + std::to_string(restart.to) + "}"));

      const std::string system = prefix_changed ? "You are Nevo, who learned a fact." : "You are Nevo.";
      bool answered = !chat_first || older.chat_calls();
      answered = older.prepare(slot, system) && answered;
      answered = OlderBuildServer::complete(slot) && answered;
      answered = older.chat_calls() && answered;
      testing::internal::GetCapturedStdout();

      EXPECT_TRUE(answered);
      EXPECT_EQ(older.server.unserved(), 0);
      for (int64_t named : older.server.named_slots()) EXPECT_LT(named, restart.to);
      EXPECT_EQ(older.server.requests_to("/props").size(), 1u) << "counted anew, once";
      const int64_t prefix_slot = kPrefixSlot < restart.to ? kPrefixSlot : 0;
      EXPECT_EQ(slot.slot_id, prefix_slot);
      EXPECT_EQ(warm_ups(older.server), prefix_changed ? 1u : 0u);
      const std::string action = prefix_changed ? "save" : "restore";
      EXPECT_EQ(older.server.requests_to("/slots/" + std::to_string(prefix_slot)).size(), 1u) << action;
    }
  }
}

TEST(ARestartedOlderBuild, AnswersTheTurnAfterWithThePrefixKept) { expect_the_turn_after_a_restart_served(false); }

TEST(ARestartedOlderBuild, AnswersTheTurnAfterWithThePrefixChanged) { expect_the_turn_after_a_restart_served(true); }

// The server comes back with fewer slots while a turn is under way, after
// its preparation: the turn's raw completion and chat calls still go to
// slots it has.
TEST(ARestartedOlderBuild, AnswersTheRestOfATurnItWasRestartedIn) {
  for (const Restart& restart : kRestarts) {
    SCOPED_TRACE(std::to_string(restart.from) + " slots to " + std::to_string(restart.to));
    OlderBuildServer older(restart.from);
    ASSERT_TRUE(older.ok());
    testing::internal::CaptureStdout();
    PrefixSlot slot;
    EXPECT_TRUE(older.prepare(slot, "You are Nevo."));
    EXPECT_TRUE(older.chat_calls());
    ASSERT_TRUE(older.server.forget_requests());
    ASSERT_TRUE(older.server.restart("{\"total_slots\":" + std::to_string(restart.to) + "}"));
    const bool answered = OlderBuildServer::complete(slot);
    const bool chatted = older.chat_calls();
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(answered);
    EXPECT_TRUE(chatted);
    EXPECT_EQ(older.server.unserved(), 0);
    for (int64_t named : older.server.named_slots()) EXPECT_LT(named, restart.to);
  }
}

// An older build of one slot whose /props fails: the count it cannot give
// counts as one slot for the prefix too, told in one line naming /props, and
// /props is asked again the next time.
TEST(PropsWithoutACount, AOneSlotOlderBuildHasItsPrefixWarmedAndRestoredOnSlotZero) {
  const struct {
    const char* label;
    int status;
    const char* message;
  } rows[] = {
      {"a server error", 500, "boom"},
      {"no such route", 404, "File Not Found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    OlderBuildServer older(1);
    ASSERT_TRUE(older.ok());
    const std::string status = std::to_string(row.status);
    ASSERT_TRUE(older.server.route(R"({"method":"GET","path":"/props","status":)" + status +
                                   R"(,"body":"{\"error\":{\"code\":)" + status + R"(,\"message\":\")" +
                                   row.message + R"(\"}}"})"));
    testing::internal::CaptureStdout();
    PrefixSlot first;
    const bool warmed = older.prepare(first, "You are Nevo.");
    PrefixSlot second;
    const bool restored = older.prepare(second, "You are Nevo.");
    const bool answered = OlderBuildServer::complete(second) && older.chat_calls();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(warmed);
    EXPECT_TRUE(restored);
    EXPECT_TRUE(answered);
    EXPECT_EQ(older.server.unserved(), 0);
    for (int64_t named : older.server.named_slots()) EXPECT_EQ(named, 0);
    EXPECT_EQ(warm_ups(older.server), 1u);
    EXPECT_EQ(older.server.requests_to("/slots/0").size(), 2u) << "a save, then a restore";
    EXPECT_GE(older.server.requests_to("/props").size(), 2u) << "asked again";
    const std::string line = "model server " + older.server.url() + "/props gave no slot count (" + status +
                             "): " + row.message + "; counting one slot until it gives one\n";
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    EXPECT_EQ(printed.find(line, printed.find(line) + 1), std::string::npos) << "told once: " << printed;
  }
}

// A server that cannot be reached is told in one line naming it and why,
// however many requests find it down, and told again only once it has
// answered in between.
TEST(AServerThatIsDown, IsToldInOneLineUntilItAnswersAgain) {
  platform::TempDir home("model-home");
  ScopedEnv home_env("HOME", home.path.c_str());
  std::optional<FakeModel> server;
  server.emplace();
  ASSERT_TRUE(server->ok());
  const std::string port = std::to_string(server->server.port);
  const std::string base = server->url();
  const std::string chat_url = server->chat_url();
  server.reset();  // down; it comes up again on the same port

  const auto every_request = [&] {
    std::string out;
    bool answered = llm_chat_call(chat_url, "S", "U", out, "", "0.6");
    answered = env_chat_call(chat_url, "S", "U", out, "", "0.4", "") && answered;
    answered = chat_request_response(chat_url, "S", "U", "0.2", true, 64).status == 200 && answered;
    PrefixSlot slot;
    const std::string tools = tool_schemas(false);
    answered = prepare_prefix_slot(slot, base, kPrefixSlot, "Nevo", "chat", "You are Nevo.", tools) && answered;
    slot.prompt = slot.prefix_text + "hi" + slot.generation_tail;
    return completion_call(slot, out, "", "0.6") && answered;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("down, round " + std::to_string(round + 1));
    testing::internal::CaptureStdout();
    const bool first = every_request();
    const bool second = every_request();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(first || second);
    const std::string told = "model server " + base + " did not answer: ";
    EXPECT_EQ(printed.rfind(told, 0), 0u) << printed;
    EXPECT_NE(printed.find("Couldn't connect to server"), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line: " << printed;

    server.emplace(std::vector<std::string>{"--port", port});
    ASSERT_TRUE(server->ok()) << "port " << port << " was taken meanwhile";
    testing::internal::CaptureStdout();
    const bool up = every_request();
    const std::string printed_up = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(up);
    EXPECT_EQ(printed_up.find("did not answer"), std::string::npos) << printed_up;
    server.reset();
  }
}

}  // namespace
}  // namespace model
