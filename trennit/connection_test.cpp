#include "trennit/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"

namespace trennit {
namespace {

// A connected pair of stream sockets: `server` is what the code under test
// reads and writes, `client` the peer.
struct SocketPair {
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      server = fds[0];
      client = fds[1];
    }
  }
  ~SocketPair() {
    close_socket(server);
    close_socket(client);
  }
  void write_client(const std::string& bytes) const {
    ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  int server = -1;
  int client = -1;
};

// A child process that writes to the peer socket: `bytes` at once, then one
// byte of `drip` every 20 ms, then it holds the socket open until it is killed.
struct WritingPeer {
  WritingPeer(int socket, const std::string& bytes, const std::string& drip) {
    child = ::fork();
    if (child != 0) return;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) ::_exit(0);
      sent += static_cast<std::size_t>(n);
    }
    for (char c : drip) {
      ::usleep(20000);
      if (::send(socket, &c, 1, MSG_NOSIGNAL) != 1) ::_exit(0);
    }
    ::pause();
    ::_exit(0);
  }
  ~WritingPeer() {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  bool running() const { return child > 0 && ::waitpid(child, nullptr, WNOHANG) == 0; }
  pid_t child = -1;
};

constexpr double kLongLimit = 600;  // far past the test's own time-out: reaching it is a failure

TEST(ReadRequest, EndsWhenTheHeadAndItsDeclaredBodyHaveArrived) {
  struct Case {
    const char* label;
    std::string sent;
    bool peer_closes;
    bool has_head;
    std::string body;
  };
  const Case cases[] = {
      {"no body: ends at the blank line", "GET /health HTTP/1.1\r\nHost: a\r\n\r\n", false, true, ""},
      {"the declared body", "POST /chat HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", false, true, "hello"},
      {"more than declared is kept", "POST /chat HTTP/1.1\r\nContent-Length: 2\r\n\r\nhello", false, true,
       "hello"},
      {"40 of 100 bytes, then the peer stops", "POST /chat HTTP/1.1\r\nContent-Length: 100\r\n\r\n" +
       std::string(40, 'x'), true, true, std::string(40, 'x')},
      {"a length beyond int64 waits for the peer", "POST /chat HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\nab",
       true, true, "ab"},
      {"no blank line before the peer closes", "GET / HTTP/1.1\r\nHost: a\r\n", true, false, ""},
      {"nothing at all", "", true, false, ""},
  };
  for (const Case& c : cases) {
    SocketPair pair;
    ASSERT_GE(pair.server, 0);
    pair.write_client(c.sent);
    if (c.peer_closes) ::shutdown(pair.client, SHUT_WR);
    const WebChatRequest request = read_request(pair.server, kLongLimit);
    EXPECT_EQ(request.raw, c.sent) << c.label;
    EXPECT_EQ(request.head_end.has_value(), c.has_head) << c.label;
    EXPECT_EQ(request.body, c.body) << c.label;
  }
}

TEST(ReadRequest, SplitsTheHeadAndTheRequestLine) {
  SocketPair pair;
  pair.write_client("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  const WebChatRequest request = read_request(pair.server, kLongLimit);
  EXPECT_EQ(request.head, "GET / HTTP/1.1\r\nHost: a");
  EXPECT_EQ(request.request_line, "GET / HTTP/1.1");

  WebChatRequest bare;
  bare.raw = "GET /x\r\n\r\n";
  bare.head_end = 6;
  split_request(bare);
  EXPECT_EQ(bare.request_line, "GET /x");
  WebChatRequest leading;
  leading.raw = "\r\nGET /x\r\n\r\n";
  leading.head_end = 8;
  split_request(leading);
  EXPECT_EQ(leading.request_line, "\r\nGET /x") << "a head that begins with CR LF is its own request line";
}

TEST(ReadRequest, StopsPastTheCapWithoutABlankLine) {
  SocketPair pair;
  WritingPeer peer(pair.client, "GET / HTTP/1.1\r\nX: " + std::string(400000, 'a'), "");
  const WebChatRequest request = read_request(pair.server, kLongLimit);
  EXPECT_FALSE(request.head_end);
  EXPECT_GT(request.raw.size(), kRequestCap);
  EXPECT_LE(request.raw.size(), kRequestCap + kReadPiece);
}

TEST(ReadRequest, AClientThatKeepsDrippingIsCutOffAtTheLimit) {
  SocketPair pair;
  // A byte every 20 ms for about 40 s: each read finds data, so only a limit
  // on the whole request ends this.
  WritingPeer peer(pair.client, "GET / HTTP/1.1\r\nX: ", std::string(2000, 'a'));
  const WebChatRequest request = read_request(pair.server, 0.5);
  EXPECT_FALSE(request.head_end);
  EXPECT_TRUE(peer.running()) << "the reading must end while the client still sends";
  EXPECT_LT(request.raw.size(), 19u + 2000u);
}

TEST(SendAll, DeliversEverythingToAReadingPeer) {
  SocketPair pair;
  const std::string data(100000, 'z');
  // The peer's receive buffer holds less than this: a child drains it.
  const pid_t reader = ::fork();
  if (reader == 0) {
    ::close(pair.server);  // or the peer never sees the end
    std::string got;
    char buffer[8192];
    ssize_t n;
    while ((n = ::recv(pair.client, buffer, sizeof buffer, 0)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    ::_exit(got == data ? 0 : 1);
  }
  send_all(pair.server, data, kLongLimit);
  close_socket(pair.server);
  pair.server = -1;
  close_socket(pair.client);
  pair.client = -1;
  int status = -1;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The peer reads nothing, so its socket fills and stays full: the send ends at
// its limit, not before it and not long after, and leaves the rest unsent. It
// runs in a child, so that a send that never gives up fails the test instead
// of hanging it.
TEST(SendAll, GivesUpOnAPeerThatStopsReading) {
  SocketPair pair;
  ASSERT_GE(pair.server, 0);
  const std::string data(std::size_t{16} << 20, 'z');
  constexpr double kLimit = 0.3;
  constexpr double kPatience = 30;
  const double started = platform::mono_seconds();
  const pid_t sender = ::fork();
  if (sender == 0) {
    send_all(pair.server, data, kLimit);
    ::_exit(0);
  }
  int status = -1;
  pid_t ended = 0;
  while ((ended = ::waitpid(sender, &status, WNOHANG)) == 0 && platform::mono_seconds() - started < kPatience)
    ::usleep(10000);
  const double took = platform::mono_seconds() - started;
  if (ended == 0) {
    ::kill(sender, SIGKILL);
    ::waitpid(sender, nullptr, 0);
  }
  ASSERT_EQ(ended, sender) << "the send was still going after " << kPatience << " s";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GE(took, kLimit) << "it gave up before its limit";
  EXPECT_LT(took, 5.0) << "a busy machine adds some time to the limit, never seconds";

  std::size_t arrived = 0;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(pair.client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) arrived += static_cast<std::size_t>(n);
  EXPECT_GT(arrived, 0u);
  EXPECT_LT(arrived, data.size());
}

TEST(SendAll, APeerThatClosedRaisesNoSignal) {
  SocketPair pair;
  close_socket(pair.client);
  pair.client = -1;
  send_all(pair.server, "HTTP/1.1 404 Not Found\r\n\r\n", kLongLimit);  // a SIGPIPE would end the test
  SUCCEED();
}

TEST(Listener, LoopbackBlockingCloseOnExecAndExclusive) {
  const int listener = open_listener(0);
  ASSERT_GE(listener, 0);
  const int port = listener_port(listener);
  ASSERT_GT(port, 0);
  EXPECT_NE(::fcntl(listener, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(listener, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(open_listener(port), -1) << "a taken port";

  sockaddr_in address{};
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);

  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int connection = accept_connection(listener);
  ASSERT_GE(connection, 0);
  EXPECT_NE(::fcntl(connection, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(connection, F_GETFL) & O_NONBLOCK, 0);
  close_socket(connection);
  close_socket(client);
  close_socket(listener);
}

}  // namespace
}  // namespace trennit
