/*
 * Tests checked_http_request against a local Node test server on loopback: which pairs of address
 * and allowed list reach it, that a fetch never reuses a kept connection, and that private
 * addresses are refused. The server's control routes report the requests it received and on which
 * connection.
 */
#include "platform/fetch_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json.h"
#include "testing/test_server.h"

namespace platform {
namespace {

using vesk_testing::NodeServer;
using vesk_testing::source_path;

// One case: the address fetched, the allowed list, and the status expected.
struct GuardRow {
  const char* label;
  std::string url;
  std::string allowed;
  int status;  // 0: refused
};

HttpResponse checked(const GuardRow& row) {
  HttpRequest request;
  request.url = row.url;
  request.deadline_ms = 10000;
  return checked_http_request(request, row.allowed);
}

TEST(CheckedHttpRequest, LoopbackOnlyWhenAllowedByName) {
  NodeServer server(source_path("testing/http_server.js"));
  ASSERT_TRUE(server.ok());
  const std::string port = std::to_string(server.port);
  // Only the third and fourth rows name an allowed host:port, so only they reach the server, whose
  // 404 shows it answered. "another port" allows localhost and another port but fetches 127.0.0.1.
  const GuardRow rows[] = {
      {"loopback refused", server.url() + "/", "", 0},
      {"another port allowed only", server.url() + "/", "127.0.0.1:1,localhost:" + port, 0},
      {"allowed by address and port", server.url() + "/", "127.0.0.1:" + port, 404},
      {"allowed among others, blanks and case", "http://LocalHost:" + port + "/",
       "a.example:80 , LOCALHOST:" + port + " ", 404},
      {"a name is not its address", "http://localhost:" + port + "/", "127.0.0.1:" + port, 0},
      {"IPv6 loopback", "http://[::1]:" + port + "/", "", 0},
      {"file address", "file:///etc/hostname", "", 0},
      {"no scheme", "127.0.0.1:" + port + "/", "127.0.0.1:" + port, 0},
      {"another scheme", "gopher://127.0.0.1:" + port + "/", "127.0.0.1:" + port, 0},
  };
  for (const GuardRow& row : rows) {
    SCOPED_TRACE(row.label);
    const HttpResponse response = checked(row);
    EXPECT_EQ(response.status, row.status);
    if (row.status == 0) {
      EXPECT_TRUE(response.error.starts_with("destination refused: ")) << response.error;
    }
  }
  // Only the allowed rows reached the server.
  const std::string log = vesk_testing::control_call(server, "GET", "/_control/requests");
  // Two allowed rows, so the log holds a second request and no third.
  EXPECT_EQ(log.find("\"seq\":3"), std::string::npos) << log;
  EXPECT_NE(log.find("\"seq\":2"), std::string::npos) << log;
}

// Even a server whose connections are kept (a model server) gets a fresh
// connection for every fetch of outside text, told "Connection: close".
TEST(CheckedHttpRequest, AFetchNeverSharesAKeptConnection) {
  NodeServer server(source_path("testing/http_server.js"));
  ASSERT_TRUE(server.ok());
  ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/route", R"({"path":"/p","body":"page"})"), "");
  // Connections to this server are now kept, as a model server's would be; each checked fetch must
  // still open its own.
  http_keep_connections_to(server.url());
  const std::string allowed = "127.0.0.1:" + std::to_string(server.port);
  for (int i = 0; i < 2; ++i) {
    HttpRequest request;
    request.url = server.url() + "/p";
    EXPECT_EQ(checked_http_request(request, allowed).status, 200);
  }
  const std::optional<JsonValue> log = json_parse(vesk_testing::control_call(server, "GET", "/_control/requests"));
  ASSERT_TRUE(log);
  ASSERT_EQ(log->items.size(), 2u);
  // Different connection numbers show the two fetches did not share one.
  EXPECT_NE(json_int_member(log->items[0], "connection"), json_int_member(log->items[1], "connection"));
  for (const JsonValue& request : log->items) {
    EXPECT_NE(json_compact(request).find(R"(["Connection","close"])"), std::string::npos) << json_compact(request);
  }
}

TEST(CheckedHttpRequest, PrivateAddressesAreNeverConnectedTo) {
  // With nothing allowed, each of these is reached only at a public address, so each is refused
  // for the same reason.
  const GuardRow rows[] = {
      {"private", "http://10.0.0.1/", "", 0},
      {"link-local metadata", "http://169.254.169.254/latest/meta-data/", "", 0},
      {"unspecified", "http://0.0.0.0:9/", "", 0},
      {"unique-local", "http://[fd00::1]/", "", 0},
  };
  for (const GuardRow& row : rows) {
    SCOPED_TRACE(row.label);
    const HttpResponse response = checked(row);
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.error, "destination refused: not a public address");
  }
}

}  // namespace
}  // namespace platform
