/*
 * Runs warm_model_prefix against a fake three-slot model server with HOME pointed at a temporary
 * directory. The tests check the stdout it prints, the requests the server saw, and the hash file
 * left on disk. Together they cover a first start that saves the prefix, a later start that
 * restores it, an empty saved slot file, an unhealthy server and a failed completion.
 */
#include "model/boot_warmup.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "model/tool_schemas.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/temp.h"
#include "testing/fake_model.h"

namespace model {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::ModelRequest;
using vesk_testing::ScopedEnv;

class BootWarmup : public ::testing::Test {
 protected:
  void SetUp() override {
    // A server started as the README says, with a slot apart for the prefix.
    ASSERT_TRUE(server.ok() && server.script(R"({"total_slots":3})"));
    // HOME is set to this path, so an empty path would send the hash file elsewhere.
    ASSERT_FALSE(home.path.empty());
  }
  // Captures stdout around one warm-up and counts each time the prompt builder runs.
  std::string warm() {
    testing::internal::CaptureStdout();
    warm_model_prefix(server.url(), "Nevo", [this] {
      ++prompts_built;
      return std::string("You are Nevo, a helpful chat agent.");
    });
    return testing::internal::GetCapturedStdout();
  }

  FakeModel server;
  platform::TempDir home{"model-home"};
  // The hash file lands under this HOME, in .local/share/nevo.
  ScopedEnv home_env{"HOME", home.path.c_str()};
  ScopedEnv tex_file{"NEVO_TEX_FILE", nullptr};
  int prompts_built = 0;
};

// Expects slot 0 for Nevo on this server; the seconds part accepts plain decimals and an optional
// exponent.
const char* const kWarmLine = "Nevo \\[boot prefix warm ok on slot 0 in [0-9]+\\.[0-9]+(e[+-][0-9]+)? s\\]\n";

TEST_F(BootWarmup, FirstStartSavesTheChatPrefixAndSecondStartRestoresIt) {
  const std::string first = warm();
  EXPECT_TRUE(std::regex_match(first, std::regex(std::string("tex: saved prefix nevo-chat\\.bin \\([0-9]+ chars\\) to disk\n") +
                                                 kWarmLine)))
      << first;
  std::vector<ModelRequest> seen = server.requests();
  ASSERT_GE(seen.size(), 2u);
  // The health check goes first, and the next request already carries the chat tool list.
  EXPECT_EQ(seen[0].target, "/health");
  // The chat kind: the tool list without `act`.
  EXPECT_NE(seen[1].body.find("\"tools\":" + tool_schemas(false) + ","), std::string::npos);
  // Exactly one completion on the first start: the prefix is evaluated once, then saved.
  EXPECT_EQ(server.requests_to("/completion").size(), 1u);
  EXPECT_TRUE(platform::file_exists(home.path + "/.local/share/nevo/tex-chat.hash"));

  // Clearing the log lets the second start's requests be counted on their own.
  ASSERT_TRUE(server.forget_requests());
  const std::string second = warm();
  EXPECT_TRUE(std::regex_match(second, std::regex(kWarmLine))) << second;
  EXPECT_TRUE(server.requests_to("/completion").empty());
  std::vector<ModelRequest> restores = server.requests_to("/slots/0");
  ASSERT_EQ(restores.size(), 1u);
  EXPECT_EQ(restores[0].target, "/slots/0?action=restore");
  // The prompt is built on every healthy start, even when the prefix is restored rather than
  // evaluated.
  EXPECT_EQ(prompts_built, 2);
}

// A slot file saved from an empty slot, as an older agent saved them, restores
// nothing ("n_restored":0): the start warms and saves the prefix again, and
// the start after it restores the prefix.
TEST_F(BootWarmup, ARestoreThatRestoredNothingWarmsAndSavesAgain) {
  warm();
  // Erasing slot 0 and then saving it overwrites nevo-chat.bin with an empty slot file.
  for (const char* action : {"erase", "save"}) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = server.url() + "/slots/0?action=" + action;
    request.header_lines = "Content-Type: application/json\r\n";
    request.body = R"({"filename":"nevo-chat.bin"})";
    ASSERT_EQ(platform::http_request(request).status, 200) << action;
  }
  ASSERT_EQ(server.saved_file("nevo-chat.bin"), "");

  ASSERT_TRUE(server.forget_requests());
  const std::string second = warm();
  EXPECT_TRUE(std::regex_match(second, std::regex(std::string("tex: saved prefix nevo-chat\\.bin \\([0-9]+ chars\\) to disk\n") +
                                                  kWarmLine)))
      << second;
  EXPECT_EQ(server.requests_to("/completion").size(), 1u);
  const std::string saved = server.saved_file("nevo-chat.bin").value_or("");
  // rfind at position 0 checks that the saved prefix begins with the system turn.
  EXPECT_EQ(saved.rfind("<|im_start|>system\nYou are Nevo, a helpful chat agent.", 0), 0u) << saved;

  ASSERT_TRUE(server.forget_requests());
  // A third start now restores the re-saved prefix without a completion.
  EXPECT_TRUE(std::regex_match(warm(), std::regex(kWarmLine)));
  EXPECT_TRUE(server.requests_to("/completion").empty());
}

TEST_F(BootWarmup, UnhealthyServerGetsNoWarmUp) {
  ASSERT_TRUE(server.script(R"({"loading":true})"));  // 503 on /health until the model is up
  EXPECT_EQ(warm(), "");
  // No /apply-template request shows that preparation never began.
  EXPECT_TRUE(server.requests_to("/apply-template").empty());
  EXPECT_EQ(prompts_built, 0);
}

TEST_F(BootWarmup, FailedPreparationPrintsNothing) {
  // Every /completion answers 500, so preparation fails before anything is saved.
  ASSERT_TRUE(server.route(R"({"method":"POST","path":"/completion","status":500})"));
  EXPECT_EQ(warm(), "");
  EXPECT_FALSE(platform::file_exists(home.path + "/.local/share/nevo/tex-chat.hash"));
}

}  // namespace
}  // namespace model
