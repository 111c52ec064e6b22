#pragma once
// testing/http_server.js over HTTPS for a test: a test CA and a server
// certificate for localhost and 127.0.0.1 made with the openssl command, the
// server started with them, SSL_CERT_FILE pointed at the CA for the scope,
// routes scripted and the request log read back.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/temp.h"
#include "testing/test_server.h"

namespace vesk_testing {

// A CA made in a temporary folder, and one server certificate it signed.
struct TestCa {
  TestCa();
  bool ok() const { return made; }
  std::string ca_file() const { return dir.path + "/ca.pem"; }
  std::string cert_file() const { return dir.path + "/server.pem"; }
  std::string key_file() const { return dir.path + "/server.key"; }

  platform::TempDir dir{"test-ca"};
  bool made = false;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct TlsTestServer {
  TlsTestServer();

  bool ok() const { return ca.ok() && server && server->ok(); }
  int port() const { return server ? server->port : 0; }
  // "https://127.0.0.1:<port>" and "https://localhost:<port>": two names of one server.
  std::string url() const;
  std::string named_url() const;
  std::string authority() const;        // "127.0.0.1:<port>"
  std::string named_authority() const;  // "localhost:<port>"

  // A route object or an array of them (see http_server.js).
  bool route(const std::string& route_json);
  bool reset();
  std::vector<RecordedRequest> requests() const;
  // The targets of the requests, in order.
  std::vector<std::string> targets() const;

  TestCa ca;
  std::optional<NodeServer> server;
  std::optional<ScopedEnv> cert_file;
  ScopedEnv cert_dir{"SSL_CERT_DIR", nullptr};
};

}  // namespace vesk_testing
