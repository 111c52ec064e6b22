/*
 * Builds a throwaway certificate authority and a server certificate with the openssl command line,
 * then runs testing/http_server.js with them in TLS mode. TestCa writes two config files into its
 * temporary folder and runs three openssl commands in order; TlsTestServer starts the server only
 * when all of that succeeded. For the object's lifetime, SSL_CERT_FILE points at the CA
 * certificate and SSL_CERT_DIR is unset. Route scripting, reset and the request log all go through
 * the server's /_control endpoints, and an empty reply counts as failure.
 */
#include "testing/tls_test_server.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/process.h"

namespace vesk_testing {
namespace {

// prompt=no makes openssl take the subject from the [dn] section without asking. CA:TRUE with
// keyCertSign lets this certificate sign the server's.
constexpr const char* kCaConfig =
    "[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n"
    "[dn]\nCN=vesk test ca\n"
    "[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n";

constexpr const char* kServerExtensions =
    "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
    "subjectAltName=DNS:localhost,IP:127.0.0.1\n";

// The cd makes the relative file names in each command land in the temporary folder. Stderr is
// merged into the output and each command gets a 60 s limit; only exit status 0 counts as success.
bool run_in(const std::string& dir, const std::string& command) {
  platform::ShellOptions options;
  options.merge_stderr = true;
  options.time_limit_s = 60;
  return platform::run_shell("cd " + platform::shell_quote(dir).value() + " && " + command, options).status == 0;
}

std::string call(const TlsTestServer& server, const std::string& method, const std::string& path,
                 const std::string& body) {
  // When the server is not running this gives "" without any request, the same as a failed call,
  // so callers test only for emptiness.
  return server.ok() ? control_call_at(server.url(), method, path, body) : "";
}

}  // namespace

TestCa::TestCa() {
  // A folder that could not be made leaves made false, and everything built on this CA then
  // reports not ok.
  if (dir.path.empty()) return;
  // The && chain stops at the first failure. The order is: config files, then the CA key and
  // self-signed certificate, then the server key and signing request, and last the CA signing that
  // request with server.ext.
  made = platform::write_file(dir.path + "/ca.cnf", kCaConfig) &&
         platform::write_file(dir.path + "/server.ext", kServerExtensions) &&
         run_in(dir.path,
                "openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                " -config ca.cnf -keyout ca.key -out ca.pem") &&
         run_in(dir.path,
                "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                " -subj /CN=vesk-test-server -keyout server.key -out server.csr") &&
         run_in(dir.path,
                "openssl x509 -req -days 2 -in server.csr -CA ca.pem -CAkey ca.key -set_serial 0x1001"
                " -extfile server.ext -out server.pem");
}

TlsTestServer::TlsTestServer() {
  // Without a CA the server is never started, so ok() is false and port() is 0.
  if (!ca.ok()) return;
  server.emplace(source_path("testing/http_server.js"), std::vector<std::string>{"--tls", ca.cert_file(), ca.key_file()});
  // From here on, TLS clients that read SSL_CERT_FILE trust the test CA; the cert_dir member keeps
  // a system certificate folder out of the way.
  cert_file.emplace("SSL_CERT_FILE", ca.ca_file().c_str());
}

std::string TlsTestServer::url() const { return "https://" + authority(); }
std::string TlsTestServer::named_url() const { return "https://" + named_authority(); }
std::string TlsTestServer::authority() const { return "127.0.0.1:" + std::to_string(port()); }
std::string TlsTestServer::named_authority() const { return "localhost:" + std::to_string(port()); }

bool TlsTestServer::route(const std::string& route_json) {
  // Any non-empty reply is taken as acceptance; the text of the reply is not inspected.
  return !call(*this, "POST", "/_control/route", route_json).empty();
}

bool TlsTestServer::reset() { return !call(*this, "POST", "/_control/reset", "").empty(); }

std::vector<RecordedRequest> TlsTestServer::requests() const {
  std::vector<RecordedRequest> list;
  // An empty reply or one that is not JSON parses to nothing, which gives an empty list.
  const std::optional<platform::JsonValue> root = platform::json_parse(call(*this, "GET", "/_control/requests", ""));
  if (!root) return list;
  for (const platform::JsonValue& item : root->items) {
    RecordedRequest request;
    // A missing or non-string member becomes "" rather than dropping the request.
    request.method = platform::json_string_member(item, "method").value_or("");
    request.target = platform::json_string_member(item, "target").value_or("");
    request.path = platform::json_string_member(item, "path").value_or("");
    if (const platform::JsonValue* headers = platform::json_member(item, "headers")) {
      for (const platform::JsonValue& pair : headers->items) {
        // Each header is expected as a two-item array of name and value, and entries of any other
        // size are skipped.
        if (pair.items.size() == 2) request.headers.emplace_back(pair.items[0].text, pair.items[1].text);
      }
    }
    list.push_back(std::move(request));
  }
  return list;
}

std::vector<std::string> TlsTestServer::targets() const {
  std::vector<std::string> list;
  // This reads the whole log from the server each time it is called.
  for (const RecordedRequest& request : requests()) list.push_back(request.target);
  return list;
}

}  // namespace vesk_testing
