/*
 * Tests the vision transport against a fake model server. The tests cover how the endpoint is
 * built from an environment setting, which reply shapes give an answer, that failures leave the
 * output untouched, and that no temporary file outlives a call. A ProgramLog around curl supplies
 * temp_files(), which the tests check after all calls. Each table row scripts the server's
 * chat_default before one call, and one test shows a user's curl settings file is not read.
 */
#include "tools/vision_call.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "testing/fake_model.h"
#include "tools/vision_test_support.h"

namespace tools {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::ScopedEnv;

TEST(VisionCall, EndpointFromTheSettingOrItsFallback) {
  struct Row {
    const char* value;  // nullptr: unset
    const char* endpoint;
  };
  // Unset and empty settings both take the fallback. Trailing slashes, on the fallback or on the
  // set value, are all dropped.
  const Row rows[] = {
      {nullptr, "http://127.0.0.1:8798/v1/chat/completions"},
      {"", "http://127.0.0.1:8798/v1/chat/completions"},
      {"http://vision:9000", "http://vision:9000/v1/chat/completions"},
      {"http://vision:9000///", "http://vision:9000/v1/chat/completions"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "unset");
    ScopedEnv setting("VESK_TEST_VISION_URL", row.value);
    EXPECT_EQ(vision_endpoint("VESK_TEST_VISION_URL", "http://127.0.0.1:8798/"), row.endpoint);
  }
}

TEST(VisionCall, ReadsTheFirstAnswer) {
  FakeModel server;
  ASSERT_TRUE(server.ok());
  vision_test::ProgramLog curl({"curl"});
  struct Row {
    const char* label;
    std::string answer;  // the script's chat_default
    bool result;
    const char* out;     // after "seen|"
  };
  // The false rows cover blank text, null content, content as a list of parts, an empty choices
  // array, unparsable JSON, a JSON array root and an error status. Each expects out to stay
  // exactly "seen|".
  const Row rows[] = {
      {"trimmed and appended", R"({"content":" A red door.\n"})", true, "A red door."},
      {"the first of two choices",
       R"({"body":"{\"choices\":[{\"message\":{\"content\":\"first\"}},{\"message\":{\"content\":\"second\"}}]}"})",
       true, "first"},
      {"blanks only", R"({"content":" \t\n"})", false, ""},
      {"content null", R"({"content":null})", false, ""},
      {"content as parts", R"({"body":"{\"choices\":[{\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"x\"}]}}]}"})",
       false, ""},
      {"no choices", R"({"body":"{\"choices\":[]}"})", false, ""},
      {"no JSON", R"({"body":"not json"})", false, ""},
      {"a JSON array", R"({"body":"[1]"})", false, ""},
      {"an error status with a JSON body", R"({"status":500,"content":"looks fine"})", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(server.script(R"({"chat_default":)" + row.answer + "}"));
    // The "seen|" prefix shows that a success appends after it and a failure leaves it alone.
    std::string out = "seen|";
    EXPECT_EQ(vision_call(server.chat_url(), R"({"messages":[{"role":"user","content":"look"}]})", 10, out),
              row.result);
    EXPECT_EQ(out, std::string("seen|") + row.out);
  }
  // The body went out byte for byte, as JSON.
  const std::vector<vesk_testing::ModelRequest> sent = server.requests_to("/v1/chat/completions");
  // One request per row reached the server, failures included, so each failure happened after the
  // exchange, not before it.
  ASSERT_EQ(sent.size(), std::size(rows));
  EXPECT_EQ(sent[0].body, R"({"messages":[{"role":"user","content":"look"}]})");
  bool json_type = false;
  // Headers come back as name and value pairs, so the list is scanned for the JSON content type.
  for (const auto& [name, value] : sent[0].headers) json_type = json_type || (name == "Content-Type" && value == "application/json");
  EXPECT_TRUE(json_type);
  // Request and reply files of every call are gone.
  EXPECT_EQ(curl.temp_files().size(), 2 * std::size(rows));
  for (const std::string& file : curl.temp_files()) EXPECT_FALSE(platform::file_exists(file)) << file;
}

TEST(VisionCall, NoServerAndATimeLimit) {
  FakeModel server;
  ASSERT_TRUE(server.ok());
  // The silent route lets the 1 s max time run out. After stop() the second call has no server to
  // reach at all.
  ASSERT_TRUE(server.route(R"({"path":"/v1/chat/completions","silent":true})"));
  std::string out;
  EXPECT_FALSE(vision_call(server.chat_url(), "{}", 1, out));
  server.server.stop();
  EXPECT_FALSE(vision_call(server.chat_url(), "{}", 5, out));
  // Neither failure wrote anything to out.
  EXPECT_EQ(out, "");
}

// A .curlrc of the user's (here one that adds a header; a proxy, "insecure"
// or "netrc" there would change the request as much) is never read.
TEST(VisionCall, TheUsersCurlSettingsAreNotRead) {
  FakeModel server;
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(server.script(R"({"chat_default":{"content":"A red door."}})"));
  platform::TempDir curl_home{"curl-home"};
  ASSERT_TRUE(platform::write_file(curl_home.path + "/.curlrc", "header = \"X-Curlrc: read\"\n"));
  ScopedEnv home("CURL_HOME", curl_home.path.c_str());
  // Makes sure curl's environment carries CURL_HOME, so the .curlrc would be found if -q did not
  // stop it. The call with "" after the vision call undoes this.
  platform::pass_to_children_for_tests("CURL_HOME");
  std::string out;
  const bool answered = vision_call(server.chat_url(), R"({"messages":[{"role":"user","content":"look"}]})", 10, out);
  platform::pass_to_children_for_tests("");
  EXPECT_TRUE(answered);
  EXPECT_EQ(out, "A red door.");
  const std::vector<vesk_testing::ModelRequest> sent = server.requests_to("/v1/chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  for (const auto& [name, value] : sent[0].headers) {
    // Either spelling of the name would mean the header from the .curlrc was sent.
    EXPECT_FALSE(name == "X-Curlrc" || name == "x-curlrc") << value;
  }
}

}  // namespace
}  // namespace tools
