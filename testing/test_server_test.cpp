/*
 * Tests for NodeServer, ScopedEnv, ScopedEnvList and source_path. Each fixture test writes a small
 * Node script into a per-test temporary folder, starts it through NodeServer and checks ok()
 * before talking to it. It then reaches the server either through control_call or through the
 * fixture's get, which carries its own deadline. The scripts announce themselves with a first
 * output line "listening <port>", and the tests show that a server without that line is not ok and
 * has been stopped. The environment tests run in nested scopes and check what getenv reports after
 * each scope closes.
 */
#include "testing/test_server.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/temp.h"

namespace vesk_testing {
namespace {

// A server that answers every request with the value of VESK_PROBE.
constexpr const char* kProbeServer = R"(
const http = require('http');
const server = http.createServer((req, res) => res.end(process.env.VESK_PROBE || 'unset'));
server.listen(0, '127.0.0.1', () => console.log(`listening ${server.address().port}`));
)";

// Each test gets a fresh fixture from gtest, so every test has its own temporary folder and no
// script outlives it.
class NodeServerTest : public ::testing::Test {
 protected:
  // A failed write is only a non-fatal expectation, so the test goes on with a path that may name
  // no file; the server start then fails and ok() reports it.
  std::string script(const std::string& name, const std::string& text) {
    std::string path = dir.path + "/" + name;
    EXPECT_TRUE(platform::write_file(path, text));
    return path;
  }

  // One request with no retries. The tests read a status of 0 as no answer within the deadline,
  // and a non-zero status as an HTTP answer.
  platform::HttpResponse get(const std::string& url, int64_t deadline_ms) {
    platform::HttpRequest request;
    request.url = url;
    request.deadline_ms = deadline_ms;
    return platform::http_request(request);
  }

  platform::TempDir dir{"node-server-test"};
};

TEST_F(NodeServerTest, StartsWithItsEnvironmentPausesResumesAndStops) {
  // The third argument hands VESK_PROBE to the child, which the probe script echoes back; a
  // missing variable would give "unset" instead.
  NodeServer server(script("probe.js", kProbeServer), {}, {{"VESK_PROBE", "from the test"}});
  ASSERT_TRUE(server.ok());
  EXPECT_EQ(control_call(server, "GET", "/"), "from the test");

  server.pause();
  // The short deadline keeps the paused check quick, since it must wait out the whole second to
  // see that nothing arrives.
  EXPECT_EQ(get(server.url() + "/", 1000).status, 0) << "a paused server answers nothing";
  server.resume();
  EXPECT_EQ(get(server.url() + "/", 5000).body, "from the test");

  // The address is kept before stop so that the last request aims at the port the server had while
  // it ran.
  const std::string old_url = server.url();
  server.stop();
  EXPECT_FALSE(server.ok());
  EXPECT_EQ(server.pid, -1);
  EXPECT_EQ(get(old_url + "/", 5000).status, 0) << "a stopped server is gone";
}

TEST_F(NodeServerTest, OutputAfterTheFirstLineNeitherBlocksNorKillsTheServer) {
  // More than a pipe holds, written synchronously as Node does to a pipe.
  NodeServer server(script("chatty.js", R"(
const http = require('http');
const server = http.createServer((req, res) => {
  process.stdout.write('x'.repeat(256 * 1024) + '\n');
  res.end('still here');
});
server.listen(0, '127.0.0.1', () => console.log(`listening ${server.address().port}`));
)"));
  // Each request makes the script write more than 256 KiB to its stdout. If that output were never
  // read, the write would block and the reply would never come, so three replies in a row show the
  // output is being drained.
  ASSERT_TRUE(server.ok());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get(server.url() + "/", 5000).body, "still here");
}

TEST_F(NodeServerTest, AServerThatDoesNotAnnounceItsPortIsNotOk) {
  // The script prints a line other than "listening <port>" and then stays alive through
  // setInterval, so ok() being false comes from the unexpected first line and not from an exit.
  NodeServer wrong_line(script("wrong.js", "console.log('hello'); setInterval(() => {}, 1000);"));
  EXPECT_FALSE(wrong_line.ok());
  EXPECT_EQ(wrong_line.pid, -1) << "it was stopped, not left running";

  // This one exits with code 3 before printing anything.
  NodeServer crashed(script("crash.js", "process.exit(3);"));
  EXPECT_FALSE(crashed.ok());
}

TEST_F(NodeServerTest, TheHttpTestServerIsScriptable) {
  NodeServer server(source_path("testing/http_server.js"));
  ASSERT_TRUE(server.ok());
  // A non-empty reply means the route was accepted. The route with "times":1 answers first
  // although it comes second in the array; once it is used up, the unlimited route for the same
  // path takes over.
  EXPECT_NE(control_call(server, "POST", "/_control/route",
                         R"([{"path":"/twice","body":"later"},{"path":"/twice","body":"first","times":1}])"),
            "");
  EXPECT_EQ(get(server.url() + "/twice", 5000).body, "first");
  EXPECT_EQ(get(server.url() + "/twice", 5000).body, "later");
  EXPECT_EQ(get(server.url() + "/nowhere", 5000).status, 404);
  // A body that is not JSON gets an empty reply.
  EXPECT_EQ(control_call(server, "POST", "/_control/route", "not json"), "");
}

TEST(ScopedEnv, SetsAndRestores) {
  // Starting from unset gives the outermost ScopedEnv a known value to restore, which the last
  // check relies on.
  unsetenv("VESK_SCOPED_TEST");
  {
    ScopedEnv set("VESK_SCOPED_TEST", "one");
    EXPECT_STREQ(std::getenv("VESK_SCOPED_TEST"), "one");
    {
      // A null value unsets the variable for the scope, and the previous value comes back when the
      // scope ends.
      ScopedEnv unset("VESK_SCOPED_TEST", nullptr);
      EXPECT_EQ(std::getenv("VESK_SCOPED_TEST"), nullptr);
    }
    EXPECT_STREQ(std::getenv("VESK_SCOPED_TEST"), "one");
  }
  EXPECT_EQ(std::getenv("VESK_SCOPED_TEST"), nullptr);
}

// A name set twice in one list (a test's own value over a fixture's cleared
// one) comes back as it was before the first, whatever it was.
TEST(ScopedEnvList, UndoesLastFirst) {
  // The same sequence runs once over a set value and once over an unset one, so both kinds of
  // restore are checked.
  for (const char* before : {"from the machine", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(before ? before : "unset");
    ScopedEnv outer("VESK_SCOPED_TEST", before);
    // Keeps VESK_SCOPED_OTHER unset around the list, so the last check proves the list removed
    // what it set.
    ScopedEnv no_other("VESK_SCOPED_OTHER", nullptr);
    {
      ScopedEnvList list;
      list.set("VESK_SCOPED_TEST", nullptr);
      list.set("VESK_SCOPED_OTHER", "other");
      list.set("VESK_SCOPED_TEST", "the test's");
      EXPECT_STREQ(std::getenv("VESK_SCOPED_TEST"), "the test's");
    }
    if (before) {
      EXPECT_STREQ(std::getenv("VESK_SCOPED_TEST"), before);
    } else {
      EXPECT_EQ(std::getenv("VESK_SCOPED_TEST"), nullptr);
    }
    // The other name, set once by the list, is unset again after the list is gone.
    EXPECT_EQ(std::getenv("VESK_SCOPED_OTHER"), nullptr);
  }
}

TEST(SourcePath, FollowsVeskSourceDirWhenSet) {
  // This needs the test to run where the source tree is found by default.
  EXPECT_TRUE(platform::file_exists(source_path("testing/http_server.js")));
  ScopedEnv moved("VESK_SOURCE_DIR", "/elsewhere");
  // With VESK_SOURCE_DIR set, the result is that folder, a "/", then the relative path, and
  // whether the file exists is not checked.
  EXPECT_EQ(source_path("testing/x.js"), "/elsewhere/testing/x.js");
}

}  // namespace
}  // namespace vesk_testing
