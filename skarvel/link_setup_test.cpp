/*
 * Checks the connect texts and the texel directory rule of link_setup against literal expected
 * strings, setting VESK_DWEL_DIR within a scope for each case.
 */
#include "skarvel/link_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_server.h"

namespace skarvel {
namespace {

using vesk_testing::ScopedEnv;

TEST(LinkSetup, AuthPayloadCarriesTheEscapedToken) {
  EXPECT_EQ(auth_payload_for("tok"), R"({"token":"tok"})");
  // As expected here, the quote and backslash are escaped, the carriage return is dropped and the
  // line feed becomes \n.
  EXPECT_EQ(auth_payload_for("a\"b\\c\r\nd"), R"({"token":"a\"b\\c\nd"})");
  EXPECT_EQ(auth_payload_for(""), R"({"token":""})");
}

TEST(LinkSetup, ConnectHeadersAreTheOriginLine) {
  EXPECT_EQ(connect_headers_for("http://127.0.0.1:3000"), "Origin: http://127.0.0.1:3000\r\n");
  EXPECT_EQ(connect_headers_for("https://chat.example/app"), "Origin: https://chat.example/app\r\n");
}

TEST(LinkSetup, TexelDirFollowsItsRule) {
  {
    // Blanks around the value are kept and the path is not checked, which shows the setting is
    // used as given.
    ScopedEnv dwel("VESK_DWEL_DIR", " /no/such/dir/ ");
    EXPECT_EQ(texel_dir_for("/d"), " /no/such/dir/ ") << "used unchanged, not checked";
  }
  // An empty value counts as unset, so the rule falls through to the corpus directory and then to
  // the data folder.
  ScopedEnv dwel("VESK_DWEL_DIR", "");
  // The corpus directory does not exist on a test machine.
  EXPECT_EQ(texel_dir_for("/home/u/.local/share/nevo"), "/home/u/.local/share/nevo/dwel");
}

}  // namespace
}  // namespace skarvel
