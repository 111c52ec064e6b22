#pragma once
// Shared by the tests of the web tools: one HTTPS test server stands in for
// every outside service. Its two names tell the services apart where the
// tools do: the raw-file and API hosts are "127.0.0.1:<port>", pages, feeds
// and the search page are at "localhost:<port>", and the code host's web
// pages are never fetched themselves. Both names are allowed destinations.

#include <optional>
#include <string>

#include "platform/json.h"
#include "testing/tls_test_server.h"

namespace tools::web_test {

inline constexpr const char* kCodeWebHost = "code.example";

// The text as a JSON string, quotes included.
inline std::string quoted(const std::string& text) {
  platform::JsonValue value;
  value.kind = platform::JsonKind::string;
  value.text = text;
  return platform::json_compact(value);
}

// A route of the test server: the path answered with the body and status.
inline std::string route(const std::string& path, const std::string& body, int status = 200) {
  return R"({"path":)" + quoted(path) + R"(,"status":)" + std::to_string(status) + R"(,"body":)" + quoted(body) + "}";
}

struct WebServices {
  WebServices() {
    if (!server.ok()) return;
    allow.emplace("NEVO_FETCH_ALLOW", (server.authority() + "," + server.named_authority()).c_str());
    raw.emplace("NEVO_CODE_RAW_HOST", server.authority().c_str());
    api.emplace("NEVO_CODE_API_HOST", server.authority().c_str());
    search.emplace("NEVO_SEARCH_HOST", server.named_authority().c_str());
    world.emplace("NEVO_WORLD_FEED_HOST", server.named_authority().c_str());
    news.emplace("NEVO_NEWS_FEED_HOST", server.named_authority().c_str());
  }
  bool ok() const { return server.ok(); }

  vesk_testing::TlsTestServer server;
  vesk_testing::ScopedEnv web{"NEVO_CODE_WEB_HOST", kCodeWebHost};
  vesk_testing::ScopedEnv spa{"NEVO_SPA_HOST", "spa-host.example"};
  vesk_testing::ScopedEnv chat{"NEVO_RAROR_URL", nullptr};
  std::optional<vesk_testing::ScopedEnv> allow, raw, api, search, world, news;
};

}  // namespace tools::web_test
