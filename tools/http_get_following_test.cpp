/*
 * Tests redirect handling at two levels: a table over resolve_redirect alone, then FollowTest
 * chains against a local Node test server. Routes are set through the server's /_control
 * endpoints, and each chain is checked by its final status, its body and the list of request
 * targets the server logged. SetUp allows only that server's loopback port through
 * NEVO_FETCH_ALLOW, so a second server, private addresses and a file URL serve as refused
 * destinations. A stepping clock seam makes the whole-chain deadline arithmetic exact.
 */
#include "tools/http_get_following.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "skarvel/session/chat_server.h"
#include "testing/test_server.h"

namespace tools {
namespace {

using vesk_testing::control_call;
using vesk_testing::NodeServer;
using vesk_testing::ScopedEnv;
using vesk_testing::source_path;

// Each row starts with out set to "old", so a false row also proves that out was left untouched.
TEST(ResolveRedirect, Table) {
  struct Row {
    const char* label;
    const char* request;
    const char* location;
    bool result;
    const char* expected;  // out afterwards (it starts as "old")
  };
  // A request with a non-default port, a nested path and a query: the relative rows keep :8443 and
  // drop /a/b?q=1.
  const char* request = "https://h.example:8443/a/b?q=1";
  // The upper-case scheme row pins the case-sensitive prefix check, so the location is joined as a
  // path. The last row shows that an absolute location is accepted before the request URL is
  // parsed.
  const Row rows[] = {
      {"absolute", request, "https://other.example/y", true, "https://other.example/y"},
      {"absolute http, blanks trimmed", request, " \t http://other.example/y \r\n", true, "http://other.example/y"},
      {"scheme-relative", request, "//cdn.h.example/z", true, "https://cdn.h.example/z"},
      {"scheme-relative over http", "http://h.example/", "//cdn.h.example/z", true, "http://cdn.h.example/z"},
      {"host-relative", request, "/c", true, "https://h.example:8443/c"},
      {"relative joins the host root", request, "d", true, "https://h.example:8443/d"},
      {"relative after a nested path", "https://h.example/a/b.html", "next.html", true, "https://h.example/next.html"},
      {"default port left out", "https://h.example:443/a", "/b", true, "https://h.example/b"},
      {"default http port left out", "http://h.example:80/a", "/b", true, "http://h.example/b"},
      {"http on 443 keeps it", "http://h.example:443/a", "/b", true, "http://h.example:443/b"},
      {"IPv6 host in brackets", "https://[::1]:8443/a", "/b", true, "https://[::1]:8443/b"},
      {"IPv6 host, default port", "https://[2001:db8::1]/a", "/b", true, "https://[2001:db8::1]/b"},
      {"upper-case scheme is relative", "https://h.example/a", "HTTPS://other.example/y", true,
       "https://h.example/HTTPS://other.example/y"},
      {"the site's page", "https://maker.example/vesk-crypt.html", "/vesk-crypt", true,
       "https://maker.example/vesk-crypt"},
      {"blank location", request, " \t ", false, "old"},
      {"empty location", request, "", false, "old"},
      {"request URL that does not parse", "not a url", "/x", false, "old"},
      {"absolute needs no request URL", "not a url", "https://y.example/", true, "https://y.example/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out = "old";
    EXPECT_EQ(resolve_redirect(row.request, row.location, out), row.result);
    EXPECT_EQ(out, row.expected);
  }
}

// Reads the server's request log from /_control/requests. An item without a "target" member adds
// "", and a body that does not parse as JSON gives an empty list.
std::vector<std::string> targets(const NodeServer& server) {
  std::vector<std::string> list;
  const auto root = platform::json_parse(control_call(server, "GET", "/_control/requests"));
  if (!root) return list;
  for (const platform::JsonValue& item : root->items) list.push_back(platform::json_string_member(item, "target").value_or(""));
  return list;
}

class FollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    // The ScopedEnv sits in an optional so that a test can end the allowance early with reset().
    // The port is known here because server is declared, and so built, before allow.
    allow.emplace("NEVO_FETCH_ALLOW", ("127.0.0.1:" + std::to_string(server.port)).c_str());
  }
  // A control call counts as done when it answers with a non-empty body.
  bool route(const std::string& json) { return !control_call(server, "POST", "/_control/route", json).empty(); }
  std::string url(const std::string& path) const { return server.url() + path; }

  NodeServer server{source_path("testing/http_server.js")};
  std::optional<ScopedEnv> allow;
};

TEST_F(FollowTest, RequestsAndAnswers) {
  const std::string self = url("");
  struct Row {
    const char* label;
    std::string routes;
    std::string start;
    int status;
    std::string body;
    std::vector<std::string> targets;
  };
  // The header-case row mixes a raw answer with "location:" and no blank, then "LOCATION" with a
  // leading blank and an absolute URL. The five-redirect row uses a prefix route, so /loop/next
  // redirects to itself and exactly five targets are logged.
  const std::vector<Row> rows = {
      {"a 200 takes one request", R"({"path":"/ok","body":"fine"})", "/ok", 200, "fine", {"/ok"}},
      {"a 301 to a 200 takes two",
       R"([{"path":"/old","status":301,"headers":{"Location":"/new"}},{"path":"/new","body":"moved"}])", "/old", 200,
       "moved", {"/old", "/new"}},
      {"any header case, no blank",
       R"([{"path":"/a","status":308,"raw":"HTTP/1.1 308 X\r\nlocation:/b\r\nContent-Length: 0\r\n\r\n"},)"
       R"({"path":"/b","status":303,"headers":{"LOCATION":" )" + self + R"(/c"}},{"path":"/c","body":"end"}])",
       "/a", 200, "end", {"/a", "/b", "/c"}},
      {"five redirects: the fifth answer, no sixth request",
       R"([{"path":"/loop","prefix":true,"status":302,"headers":{"Location":"/loop/next"},"body":"fifth"}])",
       "/loop", 302, "fifth", {"/loop", "/loop/next", "/loop/next", "/loop/next", "/loop/next"}},
      {"a 302 without Location is the answer", R"({"path":"/bare","status":302,"body":"no way on"})", "/bare", 302,
       "no way on", {"/bare"}},
      {"300 is final", R"({"path":"/n","status":300,"headers":{"Location":"/x"},"body":"choices"})", "/n", 300,
       "choices", {"/n"}},
      {"304 is final", R"({"path":"/m","status":304,"headers":{"Location":"/x"}})", "/m", 304, "", {"/m"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Reset clears both the routes and the request log, so each row's targets list holds only its
    // own requests.
    ASSERT_FALSE(control_call(server, "POST", "/_control/reset").empty());
    ASSERT_TRUE(route(row.routes));
    const platform::HttpResponse response =
        http_get_following(url(row.start), "User-Agent: vesk-test\r\n", 10000);
    EXPECT_EQ(response.status, row.status);
    EXPECT_EQ(response.body, row.body);
    EXPECT_EQ(targets(server), row.targets);
  }
}

// The test's clock: every reading comes a fixed step after the one before.
double clock_now = 0;
double clock_step = 0;
// Every call advances the clock by clock_step and returns the new reading, so follow's readings
// are 1x, 2x, 3x... the step.
double stepping_mono() { return clock_now += clock_step; }
const platform::ClockSeam kSteppingClock{stepping_mono, nullptr, nullptr};

// Each request of a chain under one deadline gets what is left of it: read at
// the start and before each request, the clock below leaves the chain's
// requests 12 - 2 x step, 12 - 3 x step, ... seconds, none once that is gone.
// The last of three answers after a second.
TEST_F(FollowTest, OneDeadlineForTheWholeChainLeavesEachRequestWhatIsLeft) {
  struct Row {
    const char* label;
    double step;
    bool whole_chain;
    int status;
    std::vector<std::string> targets;
  };
  const std::vector<std::string> all = {"/hop", "/hop/next", "/hop/slow"};
  // Tracing row 2: the start reading 3.9 sets the end at 15.9 s. The requests then read 7.8, 11.7
  // and 15.6, leaving 8.1 s, 4.2 s and 300 ms. The 1000 ms slow answer is cut off, yet all three
  // targets are logged. Row 3 never reads the clock, since follow skips mono_seconds in
  // per-request mode.
  const Row rows[] = {
      {"4 s a reading: 8 s, 4 s, then nothing", 4.0, true, 0, {"/hop", "/hop/next"}},
      {"3.9 s a reading: the 0.3 s left cut the slow answer", 3.9, true, 0, all},
      {"each request its own 12 s", 3.9, false, 200, all},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_FALSE(control_call(server, "POST", "/_control/reset").empty());
    ASSERT_TRUE(route(R"([{"path":"/hop","status":302,"headers":{"Location":"/hop/next"}},)"
                      R"({"path":"/hop/next","status":302,"headers":{"Location":"/hop/slow"}},)"
                      R"({"path":"/hop/slow","delay_ms":1000,"body":"picture"}])"));
    // The clock restarts at 0 for each row so that the traced numbers hold.
    clock_now = 0;
    clock_step = row.step;
    platform::set_clock_seam(&kSteppingClock);
    const platform::HttpResponse response = row.whole_chain ? http_get_following_within(url("/hop"), "", 12000)
                                                            : http_get_following(url("/hop"), "", 12000);
    // The seam is removed straight after the call, so later rows and tests run on the real clock.
    platform::set_clock_seam(nullptr);
    // Prints the error text, for example "deadline passed", when the status differs.
    EXPECT_EQ(response.status, row.status) << response.error;
    EXPECT_EQ(targets(server), row.targets);
  }
}

TEST_F(FollowTest, RedirectsToRefusedDestinationsFailAsFetches) {
  NodeServer hidden(source_path("testing/http_server.js"));  // a loopback service nobody allowed
  ASSERT_TRUE(hidden.ok());
  // Destinations outside the allowance: the second loopback server, a private address, a
  // link-local address and IPv6 loopback on the hidden port.
  const std::vector<std::string> locations = {
      hidden.url() + "/secret", "http://10.0.0.1/", "http://169.254.169.254/latest/meta-data/",
      "http://[::1]:" + std::to_string(hidden.port) + "/",
  };
  for (const std::string& location : locations) {
    SCOPED_TRACE(location);
    ASSERT_FALSE(control_call(server, "POST", "/_control/reset").empty());
    ASSERT_TRUE(route(R"({"path":"/hop","status":302,"headers":{"Location":")" + location + R"("}})"));
    const platform::HttpResponse response = http_get_following(url("/hop"), "", 10000);
    // The chain's answer must be the refused fetch (status 0, no body), not the 302 that pointed
    // there.
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "");
  }
  // The same refusal applies to a starting URL, including one with a non-HTTP scheme.
  for (const std::string& start : {hidden.url() + "/secret", std::string("http://10.0.0.1/"), std::string("file:///etc/passwd")}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(http_get_following(start, "", 10000).status, 0);
  }
  // The hidden server's empty log shows that no request of either loop reached it.
  EXPECT_TRUE(targets(hidden).empty());
}

TEST_F(FollowTest, TheChatServerIsAlwaysAllowed) {
  // Both the fixture's allowance and any NEVO_FETCH_ALLOW or NEVO_RAROR_URL from outside are
  // cleared, so only shared_raror_url can let the request through.
  allow.reset();
  ScopedEnv no_allow("NEVO_FETCH_ALLOW", nullptr);
  ScopedEnv no_setting("NEVO_RAROR_URL", nullptr);
  ASSERT_TRUE(route(R"({"path":"/uploads/cat.png","body":"picture"})"));
  // With nothing allowing it, the loopback server is refused.
  EXPECT_EQ(http_get_following(url("/uploads/cat.png"), "", 10000).status, 0);
  const std::string saved = skarvel::shared_raror_url;
  // Pointing skarvel::shared_raror_url at this server is enough to make it allowed.
  skarvel::shared_raror_url = server.url();
  EXPECT_EQ(http_get_following(url("/uploads/cat.png"), "", 10000).body, "picture");
  // Restored after both expectations, since a failed EXPECT does not leave the test early.
  skarvel::shared_raror_url = saved;
}

}  // namespace
}  // namespace tools
