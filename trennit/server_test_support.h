#pragma once
// Shared by the tests that run the trennit program: a fresh HOME and AI root,
// the program started on a port, and raw exchanges over loopback sockets, so
// that every byte of a request and a response is the test's own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/agent_process.h"
#include "trennit/connection.h"

namespace trennit::server_test {

// A client socket connected to 127.0.0.1:port, or -1 when nothing listens.
inline int connect_to(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// Everything the peer sends until it closes (or the generous limit passes).
inline std::string read_to_end(int socket, double limit_s = 60) {
  std::string got;
  const double give_up = platform::mono_seconds() + limit_s;
  char buffer[8192];
  while (platform::mono_seconds() < give_up) {
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// One connection: the request's bytes out, the whole response back.
inline std::string exchange(int port, const std::string& request) {
  const int socket = connect_to(port);
  if (socket < 0) return "(nothing listens)";
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string response = read_to_end(socket);
  ::close(socket);
  return response;
}

// A port no one listened on a moment ago.
inline int free_port() {
  const int listener = open_listener(0);
  const int port = listener_port(listener);
  close_socket(listener);
  return port;
}

// A fresh HOME, an AI root whose laws root file passes the seal, a corpus
// folder and a working folder outside both.
struct ServerHome : ::testing::Test {
  platform::TempDir home{"trennit-home"};
  platform::TempDir root{"trennit-root"};
  platform::TempDir dwel{"trennit-dwel"};
  platform::TempDir work{"trennit-work"};

  void SetUp() override {
    ASSERT_FALSE(home.path.empty());
    ASSERT_FALSE(root.path.empty());
    ASSERT_FALSE(dwel.path.empty());
    ASSERT_FALSE(work.path.empty());
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    ASSERT_TRUE(platform::write_file(root_file(), tavrel::laws_root_expected()));
  }

  std::string root_file() const { return root.path + "/vesk/a1/_tavrel_root.gf17"; }
  std::string page_file() const { return root.path + "/vesk/serve/nevo_chat.html"; }
  std::string icon_file() const { return root.path + "/assets/nevo-icon.png"; }
  std::string token_file() const { return home.path + "/.config/vesk/chat_ui.token"; }

  void write_page(const std::string& bytes) {
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/serve"));
    ASSERT_TRUE(platform::write_file(page_file(), bytes));
  }
  void write_icon(const std::string& bytes) {
    ASSERT_TRUE(platform::make_dirs(root.path + "/assets"));
    ASSERT_TRUE(platform::write_file(icon_file(), bytes));
  }
  void write_token(const std::string& bytes) {
    ASSERT_TRUE(platform::make_dirs(home.path + "/.config/vesk"));
    ASSERT_TRUE(platform::write_file(token_file(), bytes));
  }

  std::vector<std::string> environment() const {
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.path,
            "VESK_AI_ROOT=" + root.path, "VESK_DWEL_DIR=" + dwel.path};
  }

  // The program with exactly these arguments (its name not included).
  std::unique_ptr<vesk_testing::AgentProcess> run(const std::vector<std::string>& arguments) const {
    return std::make_unique<vesk_testing::AgentProcess>(std::string(VESK_BINARY_DIR) + "/bin/trennit",
                                                        environment(), work.path, arguments);
  }

  // Started on a free port, relaying to the upstream, once its banner is out;
  // another port is tried when the chosen one was taken meanwhile.
  std::unique_ptr<vesk_testing::AgentProcess> start(const std::string& upstream) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = free_port();
      std::unique_ptr<vesk_testing::AgentProcess> server = run({std::to_string(port), upstream});
      server->wait_for([&] { return server->out.find('\n') != std::string::npos; }, 60);
      if (server->out.starts_with("trennit (native Zorlan) listening on")) return server;
      if (!server->out.starts_with("bind/listen failed")) return server;  // the test sees what it got
    }
    return nullptr;
  }

  int port = 0;
};

}  // namespace trennit::server_test
