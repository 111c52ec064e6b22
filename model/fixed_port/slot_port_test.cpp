// The model server on the port that gives the bot Nevo its own slot. These
// cases hold the fixed-port lock, so they never meet another server there.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "model/boot_warmup.h"
#include "model/chat_client.h"
#include "model/prefix_slot.h"
#include "platform/temp.h"
#include "testing/fake_model.h"

namespace model {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::ModelRequest;
using vesk_testing::ScopedEnv;

TEST(SlotPort, NevoWarmsAndRestoresSlotOneOnPort8807) {
  FakeModel server({"--port", "8807"});
  ASSERT_TRUE(server.ok()) << "port 8807 is taken";
  ASSERT_TRUE(server.script(R"({"total_slots":2})"));
  platform::TempDir home("model-home");
  ScopedEnv home_env("HOME", home.path.c_str());
  ScopedEnv tex_file("NEVO_TEX_FILE", nullptr);
  const std::string base = "http://127.0.0.1:8807";
  auto persona = [] { return std::string("You are Nevo."); };

  testing::internal::CaptureStdout();
  warm_model_prefix(base, "Nevo", persona);
  const std::string first = testing::internal::GetCapturedStdout();
  // The warm-up asks the server's slot count for slot 1, and once the prefix
  // is held, two slots are told to leave it none of its own.
  EXPECT_TRUE(std::regex_match(first, std::regex("tex: saved prefix nevo-chat\\.bin \\([0-9]+ chars\\) to disk\n"
                                                 "tex: model server http://127\\.0\\.0\\.1:8807 has 2 slots, .*\n"
                                                 "Nevo \\[boot prefix warm ok on slot 1 in [0-9.e+-]+ s\\]\n")))
      << first;
  std::vector<ModelRequest> warm = server.requests_to("/completion");
  ASSERT_EQ(warm.size(), 1u);
  EXPECT_TRUE(warm[0].body.ends_with(R"("n_predict":0,"cache_prompt":true,"id_slot":1})")) << warm[0].body;
  EXPECT_EQ(server.requests_to("/slots/1").size(), 1u);

  ASSERT_TRUE(server.forget_requests());
  testing::internal::CaptureStdout();
  warm_model_prefix(base, "Nevo", persona);
  const std::string second = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(second, std::regex("Nevo \\[boot prefix warm ok on slot 1 in [0-9.e+-]+ s\\]\n")))
      << second;
  EXPECT_TRUE(server.requests_to("/completion").empty());
  std::vector<ModelRequest> restores = server.requests_to("/slots/1");
  ASSERT_EQ(restores.size(), 1u);
  EXPECT_EQ(restores[0].target, "/slots/1?action=restore");
}

// Slot 1 is both the highest of two slots and Nevo's prefix slot here: the
// chat path takes it only while no prefix lives there, and the server's slot
// count is warned of once.
TEST(SlotPort, ChatRequestsOnATwoSlotServerKeepOffNevosPrefixSlot) {
  FakeModel server({"--port", "8807"});
  ASSERT_TRUE(server.ok()) << "port 8807 is taken";
  ASSERT_TRUE(server.script(R"({"total_slots":2})"));
  clear_slot_count_cache();  // the port is the same for every case here
  forget_servers_without_slot_saves();
  platform::TempDir home("model-home");
  ScopedEnv home_env("HOME", home.path.c_str());
  ScopedEnv tex_file("NEVO_TEX_FILE", nullptr);
  const std::string chat_url = "http://127.0.0.1:8807/v1/chat/completions";
  std::string body;
  chat_request_body(chat_url, "S", "U", "", "0.6", body, "", false, -1);
  EXPECT_TRUE(body.ends_with(R"("chat_template_kwargs":{"enable_thinking":false},"id_slot":1})")) << body;

  testing::internal::CaptureStdout();
  warm_model_prefix("http://127.0.0.1:8807", "Nevo", [] { return std::string("You are Nevo."); });
  for (int call = 0; call < 2; ++call) {
    body.clear();
    chat_request_body(chat_url, "S", "U", "", "0.6", body, "", false, -1);
    EXPECT_TRUE(body.ends_with(R"("chat_template_kwargs":{"enable_thinking":false},"id_slot":0})")) << body;
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string warning =
      "tex: model server http://127.0.0.1:8807 has 2 slots, which leaves none apart for the cached prefix on slot 1: "
      "start it with -np 3 and -c 98304, so that each slot keeps its 32768 tokens\n";
  EXPECT_EQ(printed.find(warning), printed.find('\n') + 1) << "after the saved prefix: " << printed;
  EXPECT_EQ(printed.find(warning, printed.find(warning) + 1), std::string::npos) << "once";
  EXPECT_EQ(server.slot_cache(1).rfind("<|im_start|>system\nYou are Nevo.", 0), 0u)
      << "the chat requests left the prefix where it was warmed";
}

}  // namespace
}  // namespace model
