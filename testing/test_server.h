#pragma once
// Test servers from testing/ (Node scripts) started as child processes on a free
// loopback port, and small helpers that tests share. Everything started here is
// stopped when its record goes out of scope.

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesk_testing {

// How long a test waits for a state it expects: generous, since the suite runs
// on a busy machine; a test that passes never waits this long.
inline constexpr double patience_s = 60;

// Path of a file in the source tree ("testing/http_server.js").
std::string source_path(const std::string& relative);

// A Node server started with `node <script> <args...>`. The script listens on
// 127.0.0.1 port 0 and prints "listening <port>" as its first line of standard
// output; its other output goes to standard error.
struct NodeServer {
  NodeServer(const std::string& script, const std::vector<std::string>& args = {},
             const std::vector<std::pair<std::string, std::string>>& env = {});
  ~NodeServer();
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  bool ok() const { return port > 0; }
  std::string url() const;  // "http://127.0.0.1:<port>"
  void pause();             // SIGSTOP: the server stops answering
  void resume();            // SIGCONT
  void stop();              // SIGTERM, then SIGKILL; waits for it

  pid_t pid = -1;
  int port = 0;
};

// Sets an environment variable for the scope and restores the old value after.
struct ScopedEnv {
  ScopedEnv(std::string name, const char* value);  // nullptr unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  std::string name;
  bool had_old = false;
  std::string old;
};

// Settings made one after another for a scope, undone last first: each one
// saw the one before as its old value, so a name set twice comes back as it
// was before the first.
struct ScopedEnvList {
  ScopedEnvList() = default;
  ~ScopedEnvList() {
    while (!settings.empty()) settings.pop_back();
  }
  ScopedEnvList(const ScopedEnvList&) = delete;
  ScopedEnvList& operator=(const ScopedEnvList&) = delete;

  void set(std::string name, const char* value) {  // nullptr unsets
    settings.push_back(std::make_unique<ScopedEnv>(std::move(name), value));
  }

  std::vector<std::unique_ptr<ScopedEnv>> settings;
};

// A plain HTTP call for tests that drive a server's control interface
// ("/_control/..."): returns the body, "" on failure.
std::string control_call(const NodeServer& server, const std::string& method,
                         const std::string& path, const std::string& body = "");
// The same call to a server's base URL ("https://127.0.0.1:<port>" for one
// that speaks TLS).
std::string control_call_at(const std::string& base_url, const std::string& method, const std::string& path,
                            const std::string& body = "");

}  // namespace vesk_testing
