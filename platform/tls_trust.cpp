#include "platform/tls_trust.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/bounded_file.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace platform {

namespace {

constexpr const char* kDebianBundle = "/etc/ssl/certs/ca-certificates.crt";
// The system's bundle is a few hundred kilobytes; far beyond is no bundle.
constexpr std::size_t kMaxBundleBytes = std::size_t{64} << 20;

TrustAnchors g_anchors;
bool g_settled = false;

// The environment names the anchors exactly: a named file that cannot be read
// is kept, so TLS fails rather than trusting something else.
bool anchors_from_environment(TrustAnchors& anchors) {
  std::optional<std::string> file = env_nonempty("SSL_CERT_FILE");
  std::optional<std::string> dir = env_nonempty("SSL_CERT_DIR");
  if (!file && !dir) return false;
  anchors.ca_file = file.value_or("");
  anchors.ca_dir = dir.value_or("");
  return true;
}

// Read whole: a file that opens but fails part-way is no bundle. The system's
// bundles are links into the certificate store, so links are followed.
bool bundle_readable(const std::string& path) {
  return read_file_bounded(path, kMaxBundleBytes, FileLinks::follow).status == FileRead::ok;
}

}  // namespace

bool load_trust_anchors(const std::vector<std::string>& bundle_files) {
  g_anchors = TrustAnchors{};
  g_settled = true;
  if (anchors_from_environment(g_anchors)) {
    bool file_ok = !g_anchors.ca_file.empty() && bundle_readable(g_anchors.ca_file);
    bool dir_ok = !g_anchors.ca_dir.empty() && is_directory(g_anchors.ca_dir);
    return file_ok || dir_ok;
  }
  for (const std::string& path : bundle_files) {
    if (bundle_readable(path)) {
      g_anchors.ca_file = path;
      return true;
    }
  }
  return false;
}

const TrustAnchors& trust_anchors() {
  // Until start-up settles the anchors they follow the environment as it is now,
  // so code run before start-up (tests above all) sees its own SSL_CERT_FILE.
  if (!g_settled) {
    g_anchors = TrustAnchors{};
    if (!anchors_from_environment(g_anchors) && access(kDebianBundle, R_OK) == 0)
      g_anchors.ca_file = kDebianBundle;
  }
  return g_anchors;
}

}  // namespace platform
