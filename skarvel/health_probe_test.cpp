/*
 * Runs settle_env_url against a local Node test server, whose GET /health answer is programmed
 * through /_control/route. model_base_url is set to a fixed local address so that a fallback shows
 * in the settings. requests() counts what the server recorded, through /_control/requests.
 */
#include "skarvel/health_probe.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

using vesk_testing::NodeServer;

class HealthProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    settings.model_base_url = "http://127.0.0.1:8807";
    settings.env_base_url = server.url();
  }
  void answer_health(const std::string& route_fields) {
    // route_fields is spliced into the JSON route after method and path; an empty reply from the
    // control call fails the test.
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/route",
                                         "{\"method\":\"GET\",\"path\":\"/health\"," + route_fields + "}"),
              "");
  }
  std::size_t requests() {
    std::optional<platform::JsonValue> list =
        platform::json_parse(vesk_testing::control_call(server, "GET", "/_control/requests"));
    // Counts the items of the parsed list; a reply that does not parse counts as 0.
    return list ? list->items.size() : 0;
  }

  NodeServer server{vesk_testing::source_path("testing/http_server.js")};
  AgentSettings settings;
};

TEST_F(HealthProbe, HealthyServerIsKept) {
  answer_health("\"status\":200,\"body\":\"ok\"");
  settle_env_url(settings);
  EXPECT_EQ(settings.env_base_url, server.url());
  EXPECT_EQ(settings.env_chat_url, server.url() + "/v1/chat/completions");
  // Exactly one probe is sent.
  EXPECT_EQ(requests(), 1u);
}

TEST_F(HealthProbe, ErrorStatusFallsBackToTheModelServer) {
  answer_health("\"status\":503");
  settle_env_url(settings);
  EXPECT_EQ(settings.env_base_url, "http://127.0.0.1:8807");
  EXPECT_EQ(settings.env_chat_url, "http://127.0.0.1:8807/v1/chat/completions");
}

TEST_F(HealthProbe, SilentServerFallsBackAfterTheDeadline) {
  // The server never answers, so the probe's 3000 ms deadline ends it and the fallback follows.
  answer_health("\"silent\":true");
  settle_env_url(settings);
  EXPECT_EQ(settings.env_base_url, "http://127.0.0.1:8807");
}

TEST_F(HealthProbe, LazyLoadSendsNothingAndKeepsTheUrl) {
  settings.lazy_load = true;
  settle_env_url(settings);
  EXPECT_EQ(settings.env_base_url, server.url());
  EXPECT_EQ(settings.env_chat_url, server.url() + "/v1/chat/completions");
  // lazy_load skips the probe entirely.
  EXPECT_EQ(requests(), 0u);
}

}  // namespace
}  // namespace skarvel
