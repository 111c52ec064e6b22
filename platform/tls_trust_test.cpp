/*
 * Runs load_trust_anchors over a table of SSL_CERT_FILE / SSL_CERT_DIR settings and bundle lists,
 * inside a temporary folder holding a readable bundle, a certificate folder and a path never
 * created.
 */
#include "platform/tls_trust.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace platform {
namespace {

using vesk_testing::ScopedEnv;

class TlsTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dir.path, "");
    // The bundle only has to read whole; its text need not be a real certificate.
    ASSERT_TRUE(write_file(bundle, "-----BEGIN CERTIFICATE-----\n"));
    ASSERT_TRUE(make_dirs(folder));
  }
  // Settles the process-wide anchors again with no bundles, so later tests do not keep paths in
  // this folder, which the TempDir removes.
  void TearDown() override { load_trust_anchors({}); }

  TempDir dir{"tls-trust-test"};
  std::string bundle = dir.path + "/bundle.crt";
  std::string folder = dir.path + "/certs";
  std::string missing = dir.path + "/missing.crt";
};

struct TrustRow {
  const char* label;
  const char* cert_file;  // nullptr: unset
  const char* cert_dir;
  std::vector<std::string> bundles;
  bool found;
  std::string ca_file;
  std::string ca_dir;
};

TEST_F(TlsTrustTest, SettlesTheAnchorsInOrder) {
  // A folder in the bundle list does not count as a readable bundle, so the first row settles on
  // the third entry.
  const std::vector<TrustRow> rows = {
      {"the first readable bundle", nullptr, nullptr, {missing, folder, bundle}, true, bundle, ""},
      {"no readable bundle", nullptr, nullptr, {missing, folder}, false, "", ""},
      {"an empty variable counts as unset", "", "", {bundle}, true, bundle, ""},
      {"SSL_CERT_FILE wins over the bundles", bundle.c_str(), nullptr, {missing}, true, bundle, ""},
      {"SSL_CERT_DIR alone", nullptr, folder.c_str(), {bundle}, true, "", folder},
      {"an unreadable SSL_CERT_FILE is kept, not replaced", missing.c_str(), nullptr, {bundle},
       false, missing, ""},
  };
  for (const TrustRow& row : rows) {
    SCOPED_TRACE(row.label);
    // Both are declared inside the loop body, so each row's settings end with that row.
    ScopedEnv file("SSL_CERT_FILE", row.cert_file);
    ScopedEnv dir_env("SSL_CERT_DIR", row.cert_dir);
    EXPECT_EQ(load_trust_anchors(row.bundles), row.found);
    // Once load_trust_anchors has run, the anchors are settled, so trust_anchors gives back the
    // loaded values instead of reading the environment again.
    EXPECT_EQ(trust_anchors().ca_file, row.ca_file);
    EXPECT_EQ(trust_anchors().ca_dir, row.ca_dir);
  }
}

}  // namespace
}  // namespace platform
