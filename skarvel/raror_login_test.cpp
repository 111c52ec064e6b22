/*
 * Tests the login body's escaping on its own, then raror_login and obtain_raror_token against a
 * scripted HTTP server run by Node. Each test sets the answer to POST /api/auth/login through the
 * server's control routes and calls the code. It then reads back the recorded requests to check
 * their method, path, headers, body and count. A request to a closed loopback port covers the case
 * where no answer comes at all.
 */
#include "skarvel/raror_login.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base64.h"
#include "platform/json.h"
#include "skarvel/session/chat_server.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

using vesk_testing::NodeServer;
using vesk_testing::ScopedEnv;

TEST(LoginBody, EscapesOnlyWhatAJsonStringCannotHold) {
  struct Row {
    const char* label;
    std::string user;
    std::string password;
    std::string body;
  };
  // Quote, backslash, tab and LF are escaped, CR and other control bytes vanish, and UTF-8 and the
  // slash pass unchanged.
  const Row rows[] = {
      {"plain", "nevo", "pw", R"({"username":"nevo","password":"pw","eulaVersion":"2.0","ageVerified":true})"},
      {"quote, backslash, tab and line feed", "ne\"vo", "a\"b\\c\td\ne",
       R"({"username":"ne\"vo","password":"a\"b\\c\td\ne","eulaVersion":"2.0","ageVerified":true})"},
      {"CR and other control bytes are left out", "n", std::string("a\rb\x01" "c\x1b", 6),
       R"({"username":"n","password":"abc","eulaVersion":"2.0","ageVerified":true})"},
      {"UTF-8 and / pass raw", "\xC3\xA9", "p/\xE2\x82\xAC",
       "{\"username\":\"\xC3\xA9\",\"password\":\"p/\xE2\x82\xAC\",\"eulaVersion\":\"2.0\",\"ageVerified\":true}"},
      {"empty texts", "", "", R"({"username":"","password":"","eulaVersion":"2.0","ageVerified":true})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(login_body(row.user, row.password), row.body);
  }
}

// The scriptable HTTP server standing in for Raror's login endpoint.
class LoginServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }

  // The body is JSON-escaped into the route, so any bytes can be served; a control reply that is
  // not empty is taken to mean the route was set.
  void answer(int status, const std::string& body) {
    std::string route = "{\"method\":\"POST\",\"path\":\"/api/auth/login\",\"status\":" + std::to_string(status) +
                        ",\"body\":\"";
    platform::json_escape_full(body, route);
    route += "\"}";
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/route", route), "");
  }

  // The recorded requests, oldest first.
  std::vector<platform::JsonValue> requests() {
    // A control answer that does not parse gives an empty list, which then fails the count checks.
    const std::optional<platform::JsonValue> list =
        platform::json_parse(vesk_testing::control_call(server, "GET", "/_control/requests"));
    return list ? list->items : std::vector<platform::JsonValue>{};
  }

  static std::string body_bytes(const platform::JsonValue& request) {
    // A missing body_base64 decodes as empty, and bad base64 gives "?", which matches no expected
    // body.
    return platform::base64_decode(json_string_member(request, "body_base64").value_or("")).value_or("?");
  }

  // Headers arrive as [name, value] pairs; names are compared exactly, and "(none)" marks a header
  // that is absent.
  static std::string header(const platform::JsonValue& request, std::string_view name) {
    const platform::JsonValue* headers = platform::json_member(request, "headers");
    if (headers == nullptr) return "(none)";
    for (const platform::JsonValue& pair : headers->items) {
      if (pair.items.size() == 2 && pair.items[0].text == name) return pair.items[1].text;
    }
    return "(none)";
  }

  NodeServer server{vesk_testing::source_path("testing/http_server.js")};
};

TEST_F(LoginServer, SendsTheExactRequestAndTakesTheToken) {
  // The token nested inside user must be ignored, and the escaped quote in the top-level token
  // must come back decoded.
  answer(200, R"({"user":{"token":"inner"},"token":"tok\"en"})");
  std::string token;
  // Quote, backslash and tab in the password show that the sent body is escaped.
  const std::string password = "p\"w\\x\ty";
  ASSERT_TRUE(raror_login(server.url(), "nevo", password, token));
  EXPECT_EQ(token, "tok\"en");

  const std::vector<platform::JsonValue> sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json_string_member(sent[0], "method"), "POST");
  EXPECT_EQ(json_string_member(sent[0], "target"), "/api/auth/login");
  EXPECT_EQ(body_bytes(sent[0]),
            R"({"username":"nevo","password":"p\"w\\x\ty","eulaVersion":"2.0","ageVerified":true})");
  EXPECT_EQ(header(sent[0], "Content-Type"), "application/json");
  EXPECT_EQ(header(sent[0], "Accept"), "application/json");
}

TEST_F(LoginServer, AppendsToTheOutputOnlyOnSuccess) {
  answer(200, R"({"token":"abc"})");
  // Starting from "x", success must append: "xabc".
  std::string token = "x";
  ASSERT_TRUE(raror_login(server.url(), "u", "p", token));
  EXPECT_EQ(token, "xabc");
}

TEST_F(LoginServer, RefusedRepliesGiveFalseAndLeaveTheOutput) {
  struct Row {
    const char* label;
    int status;
    const char* body;
  };
  // Every answer fails: a status other than 200, a body that is not JSON, a root that is not an
  // object, a token only nested, a first token that is a number though a string follows, an empty
  // token, or a key in another case.
  const Row rows[] = {
      {"401", 401, R"({"error":"bad password"})"},
      {"redirect", 302, ""},
      {"200 not JSON", 200, "token=abc"},
      {"200 array root", 200, R"([{"token":"abc"}])"},
      {"200 nested token only", 200, R"({"data":{"token":"abc"}})"},
      {"200 first token is a number", 200, R"({"token":5,"token":"abc"})"},
      {"200 empty token", 200, R"({"token":""})"},
      {"200 token in other case", 200, R"({"Token":"abc"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Reset clears the recorded requests, so each row sees only its own.
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/reset"), "");
    answer(row.status, row.body);
    std::string token = "kept";
    EXPECT_FALSE(raror_login(server.url(), "u", "p", token));
    EXPECT_EQ(token, "kept");
    EXPECT_EQ(requests().size(), 1u) << "one request, no retry and no redirect followed";
  }
}

TEST_F(LoginServer, AnAnswerOverItsCapIsRefusedUnparsedWithItsLine) {
  // 65536 blanks plus the 15-byte JSON make 65551 bytes, over the 65536-byte cap.
  const std::string padding(64 * 1024, ' ');
  answer(200, R"({"token":"abc"})" + padding);
  std::string token = "kept";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(raror_login(server.url(), "u", "p", token));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(token, "kept");
  const std::string over = "over the cap of 65536 bytes";
  // The HTTP client prints its refusal line, then raror_login prints status 0 with the same
  // reason.
  EXPECT_EQ(log, "http: refused the answer of " + server.url() + "/api/auth/login: " + over +
                     "\nraror login HTTP 0 err=answer " + over + "\n");

  ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/reset"), "");
  // Dropping 15 blanks makes the answer exactly 65536 bytes, which is still read.
  answer(200, R"({"token":"abc"})" + padding.substr(15));
  EXPECT_TRUE(raror_login(server.url(), "u", "p", token)) << "an answer of exactly the cap is read";
}

TEST_F(LoginServer, ConfiguredTokenMeansNoRequest) {
  ScopedEnv token("NEVO_RAROR_TOKEN", nullptr);
  ScopedEnv user("NEVO_RAROR_USER", "u");
  ScopedEnv password("NEVO_RAROR_PASSWORD", "p");
  AgentSettings settings;
  settings.raror_url = server.url();
  // Blanks around = and the quotes are not part of the value, so the token reads "given".
  settings.env_file_text = "NEVO_RAROR_TOKEN = \"given\"\n";
  ASSERT_TRUE(obtain_raror_token(settings));
  EXPECT_EQ(settings.raror_token, "given");
  EXPECT_EQ(shared_raror_token, "given");
  EXPECT_TRUE(requests().empty());
}

TEST_F(LoginServer, EmptyTokenLineFallsBackToTheLogin) {
  answer(200, R"({"token":"from-login"})");
  ScopedEnv token("NEVO_RAROR_TOKEN", "");
  ScopedEnv user("NEVO_RAROR_USER", nullptr);
  ScopedEnv password("NEVO_RAROR_PASSWORD", nullptr);
  AgentSettings settings;
  settings.raror_url = server.url();
  // The empty token line gives no token, so the user and password lines are used for one login.
  settings.env_file_text = "NEVO_RAROR_TOKEN=\nNEVO_RAROR_USER=bot\nNEVO_RAROR_PASSWORD=secret\n";
  ASSERT_TRUE(obtain_raror_token(settings));
  EXPECT_EQ(settings.raror_token, "from-login");
  EXPECT_EQ(shared_raror_token, "from-login");
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(LoginServer, MissingPasswordSendsNothing) {
  ScopedEnv token("NEVO_RAROR_TOKEN", nullptr);
  ScopedEnv user("NEVO_RAROR_USER", "bot");
  ScopedEnv password("NEVO_RAROR_PASSWORD", nullptr);
  AgentSettings settings;
  settings.raror_url = server.url();
  // With no settings text there is no user or password, so the step fails before any request.
  EXPECT_FALSE(obtain_raror_token(settings));
  EXPECT_TRUE(settings.raror_token.empty());
  EXPECT_TRUE(requests().empty());
}

TEST(RarorLogin, NoAnswerIsAFailure) {
  // Port 1 on loopback: nothing listens there.
  std::string token;
  // Nothing listens on port 1, so no answer comes back and token stays empty.
  EXPECT_FALSE(raror_login("http://127.0.0.1:1", "u", "p", token));
  EXPECT_EQ(token, "");
}

}  // namespace
}  // namespace skarvel
