#pragma once
// Trust anchors for TLS. SSL_CERT_FILE / SSL_CERT_DIR when set, else the first
// readable of the bundle files that start-up names. With none, every TLS
// connection fails; nothing falls back to an unverified connection.

#include <string>
#include <vector>

namespace platform {

struct TrustAnchors {
  std::string ca_file;  // "" when none
  std::string ca_dir;   // "" when none
};

// Settles the anchors once for the process: SSL_CERT_FILE and SSL_CERT_DIR from
// the environment win; otherwise the first readable file of `bundle_files`.
// False when no anchor was found.
bool load_trust_anchors(const std::vector<std::string>& bundle_files);

// The anchors in force (as settled by load_trust_anchors, else from the
// environment and the usual Debian bundle).
const TrustAnchors& trust_anchors();

}  // namespace platform
