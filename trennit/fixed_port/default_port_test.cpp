// The program on its default port 7877. These cases hold the fixed-port lock,
// so no other test listens there meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/files.h"
#include "trennit/connection.h"
#include "trennit/server_test_support.h"

namespace trennit {
namespace {

using server_test::exchange;
using vesk_testing::AgentProcess;

const std::string kDefaultBanner =
    "trennit (native Zorlan) listening on http://127.0.0.1:7877 -> http://127.0.0.1:8797/v1/chat/completions "
    "(auth=false)\n";

using DefaultPort = server_test::ServerHome;

// The banner is compared exactly. A Host header naming the right name but another port is refused
// with 403.
TEST_F(DefaultPort, WithoutArgumentsItListensOn7877AndRelaysToTheDefault) {
  std::unique_ptr<AgentProcess> server = run({});
  ASSERT_TRUE(server->wait_for_text("\n", 60)) << server->err;
  EXPECT_EQ(server->out, kDefaultBanner);
  EXPECT_TRUE(exchange(7877, "GET /health HTTP/1.1\r\nHost: 127.0.0.1:7877\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(exchange(7877, "GET /health HTTP/1.1\r\nHost: localhost:7878\r\n\r\n").starts_with("HTTP/1.1 403"));
}

TEST_F(DefaultPort, ArgumentsThatAreNoPortGive7877) {
  // Signs, blanks, hex, decimals, zero, out-of-range values and an empty string all fall back to
  // the default port.
  const char* arguments[] = {"0", "65536", "-5", "abc", " 8080", "8080 ", "", "99999999999999999999", "+", "0x1F", "80.0"};
  for (const char* argument : arguments) {
    std::unique_ptr<AgentProcess> server = run({argument});
    ASSERT_TRUE(server->wait_for_text("\n", 60)) << "'" << argument << "' " << server->err;
    EXPECT_EQ(server->out, kDefaultBanner) << "'" << argument << "'";
    // Each server is stopped before the next starts, so every run finds port 7877 free.
    server->stop();
  }
}

// A directory is made where the token file goes, which would end start-up with its own message. An
// exit of 1 with only the bind line shows the bind is tried first.
TEST_F(DefaultPort, ATakenPortEndsStartUpWith1BeforeTheTokenFileIsRead) {
  // The test takes the port itself, so the server's bind must fail.
  const int taken = open_listener(7877);
  ASSERT_GE(taken, 0) << "port 7877 is taken by something else";
  ASSERT_TRUE(platform::make_dirs(token_file()));  // would end start-up with a line of its own
  std::unique_ptr<AgentProcess> server = run({});
  EXPECT_EQ(server->wait_exit(60), 1);
  EXPECT_EQ(server->out, "bind/listen failed on port 7877\n");
  EXPECT_EQ(server->err, "");
  close_socket(taken);
}

}  // namespace
}  // namespace trennit
