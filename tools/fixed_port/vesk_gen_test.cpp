// The image tool against the fake studio on its fixed port 8763 and the fake
// chat server. These cases hold the fixed-port lock, so no other studio runs.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "skarvel/session/chat_server.h"
#include "testing/test_server.h"
#include "tools/run_tool.h"
#include "tools/vesk_gen.h"

namespace tools {
namespace {

using vesk_testing::control_call;
using vesk_testing::NodeServer;
using vesk_testing::ScopedEnv;
using vesk_testing::source_path;

// The picture the fake studio saves, sent to it in base64. The upload form must carry exactly
// these bytes.
const std::string kPicture("\xff\xd8\xff\xe0picture\xff\xd9", 11);
// The url of the default upload answer, which makes kSuccess the tool's expected reply.
constexpr const char* kUrl = "/uploads/1797587092203-a.jpg";
const std::string kSuccess = std::string("GENERATED_IMAGE_UPLOADED: ") + kUrl + "\nInclude this exact " + kUrl +
                             " path on its own line in your reply so Raror renders the image inline!";

// A JSON string literal with full escaping, so that names holding control bytes or paths reach the
// fake services unchanged.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  platform::json_escape_full(text, out);
  return out + "\"";
}

// The control endpoint answers with a JSON array. A failed call or unreadable answer gives an
// empty list, which the size assertions then catch.
std::vector<platform::JsonValue> records(const NodeServer& server, const std::string& path) {
  std::optional<platform::JsonValue> root = platform::json_parse(control_call(server, "GET", path));
  return root ? root->items : std::vector<platform::JsonValue>{};
}

// A studio on 8763 that saves its picture into `outputs`, and a chat server
// that takes uploads with the token "test-token".
struct Services {
  // Starts the studio on 8763 saving into outputs, plus the fake chat server. It then points the
  // shared chat-server URL and token at them, and the destructor puts the earlier values back.
  explicit Services(const std::string& outputs)
      : studio(source_path("testing/fake_studio.js"), {"--port", "8763"}, {{"VESK_GEN_OUTPUTS", outputs}}),
        raror(source_path("testing/fake_raror.js")),
        old_url(skarvel::shared_raror_url),
        old_token(skarvel::shared_raror_token) {
    skarvel::shared_raror_url = raror.url();
    skarvel::shared_raror_token = "test-token";
  }
  ~Services() {
    skarvel::shared_raror_url = old_url;
    skarvel::shared_raror_token = old_token;
  }
  bool ok() const { return studio.ok() && raror.ok(); }

  // The stream's lines and the picture the studio saves (empty name: none).
  bool script(const std::vector<std::string>& lines, const std::string& file = "a.jpg") {
    // The script is {"lines":[...],"file":...}. The studio streams the lines and saves the file
    // before answering.
    std::string json = "{\"lines\":[";
    for (std::size_t i = 0; i < lines.size(); ++i) json += (i ? "," : "") + json_text(lines[i]);
    json += "],\"file\":";
    // An empty name scripts null, so the studio saves no picture.
    json += file.empty() ? "null"
                         : "{\"name\":" + json_text(file) +
                               ",\"base64\":" + json_text(platform::base64_encode(kPicture)) + "}";
    json += "}";
    // control_call gives an empty string on failure, so any answer means the script was taken.
    return control_call(studio, "POST", "/_studio/script", json) != "";
  }
  // Sets the status and JSON body that the chat server answers the next upload with.
  bool upload_answer(const std::string& body_json, int status = 200) {
    return control_call(raror, "POST", "/_control/script",
                        "{\"upload\":{\"status\":" + std::to_string(status) + ",\"body\":" + body_json + "}}") != "";
  }
  // The generation requests the studio received.
  std::vector<platform::JsonValue> studio_requests() const {
    // The studio also records control calls, so only requests to /generate are kept.
    std::vector<platform::JsonValue> generations;
    for (platform::JsonValue& request : records(studio, "/_control/requests")) {
      if (platform::json_string_member(request, "path") == "/generate") generations.push_back(std::move(request));
    }
    return generations;
  }
  std::vector<platform::JsonValue> uploads() const { return records(raror, "/_control/uploads"); }

  NodeServer studio;
  NodeServer raror;
  // Members are initialised in declaration order, so old_url and old_token are copied before the
  // constructor body overwrites the shared values.
  std::string old_url;
  std::string old_token;
};

// A temporary home holding an outputs folder, with VESK_GEN_OUTPUTS pointing at it for the test's
// scope.
struct Outputs {
  Outputs() : home("genhome"), folder(home.path + "/outputs"), env("VESK_GEN_OUTPUTS", folder.c_str()) {
    platform::make_dirs(folder, 0755);
  }
  platform::TempDir home;
  std::string folder;
  ScopedEnv env;
};

// Goes through run_tool by the name "vesk_gen", the way the agent calls the tool.
std::string generate(const std::string& prompt) {
  std::string out;
  run_tool("vesk_gen", prompt, "", "/nonexistent", out);
  return out;
}

// A progress event, then a done event naming a.jpg. The empty strings are the blank lines that end
// each event.
const std::vector<std::string> kDoneA = {"data: {\"type\":\"progress\"}", "",
                                         "data: {\"type\":\"done\",\"filename\":\"a.jpg\"}", ""};

// The prompt is trimmed and escaped into the studio body, and the rest of that body is fixed. Only
// the first 400 bytes are sent: 398 'p' plus the two-byte character make 400, so the 'q's are
// dropped.
TEST(VeskGen, SendsTheStudioBodyAndUploadsThePicture) {
  Outputs outputs;
  Services services(outputs.folder);
  ASSERT_TRUE(services.ok()) << "port 8763 is taken";
  const std::string long_prompt = std::string(398, 'p') + "\xC3\xA9" + std::string(100, 'q');
  const std::string tail =
      "\",\"negative\":\"blurry, low quality, bad anatomy, deformed, nsfw, nude, watermark\",\"backend\":\"qiro\","
      "\"steps\":4,\"guidance\":1.0,\"width\":832,\"height\":1024,\"save_images\":true}";
  const struct {
    const char* label;
    std::string prompt;
    std::string body;
  } rows[] = {
      {"three letters", "  cat  ", "{\"prompt\":\"cat" + tail},
      {"escapes", "a \"red\" fox\n\tat dusk", "{\"prompt\":\"a \\\"red\\\" fox\\n\\tat dusk" + tail},
      {"the first 400 bytes", long_prompt, "{\"prompt\":\"" + std::string(398, 'p') + "\xC3\xA9" + tail},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Both fakes are reset so that each row's request and upload counts start at zero.
    ASSERT_NE(control_call(services.studio, "POST", "/_control/reset"), "");
    ASSERT_NE(control_call(services.raror, "POST", "/_control/reset"), "");
    ASSERT_TRUE(services.script(kDoneA));
    EXPECT_EQ(generate(row.prompt), kSuccess);

    const std::vector<platform::JsonValue> sent = services.studio_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(platform::json_string_member(sent[0], "method"), "POST");
    EXPECT_EQ(platform::json_string_member(sent[0], "target"), "/generate");
    EXPECT_EQ(platform::json_string_member(sent[0], "body"), row.body);

    const std::vector<platform::JsonValue> uploads = services.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const platform::JsonValue* headers = platform::json_member(uploads[0], "headers");
    ASSERT_NE(headers, nullptr);
    // The upload carries the shared token as a bearer authorization.
    EXPECT_EQ(platform::json_string_member(*headers, "authorization"), "Bearer test-token");
    const std::string type = platform::json_string_member(*headers, "content-type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    const std::string boundary = type.substr(prefix.size());
    // One multipart part named "image", carrying the saved file's name, an image/jpeg type and the
    // picture bytes.
    const std::string form = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.jpg\"\r\n"
                             "Content-Type: image/jpeg\r\n\r\n" +
                             kPicture + "\r\n--" + boundary + "--\r\n";
    const std::string body =
        platform::base64_decode(platform::json_string_member(uploads[0], "body_base64").value_or("")).value_or("");
    EXPECT_TRUE(body == form) << body;
    // After an upload the saved picture is deleted from the outputs folder.
    EXPECT_FALSE(platform::file_exists(outputs.folder + "/a.jpg"));
  }
}

// Rows cover each point of failure. A studio that fails or drops the connection gives the studio
// error with no upload. No acceptable done event, or a name that climbs out, is absolute, or holds
// a control byte, gives the no-file error and touches nothing. A named picture that is missing
// gives the upload error without an upload. A refused or empty token, and any answer without a
// string url, end after one upload with the picture removed.
TEST(VeskGen, AnswersEachFailureAndLeavesNoPicture) {
  Outputs outputs;
  Services services(outputs.folder);
  ASSERT_TRUE(services.ok()) << "port 8763 is taken";
  const std::string studio_error = "vesk_gen error: local Vesk-Gen studio (:8763) did not respond.";
  const std::string no_file = "vesk_gen error: image generation finished without an output file.";
  const std::string upload_error = "vesk_gen error: image generated but Raror upload failed.";
  const std::string no_url = "vesk_gen error: Raror upload response had no URL.";
  auto done = [](const std::string& name_json) {
    return std::vector<std::string>{"data: {\"type\":\"done\",\"filename\":" + name_json + "}"};
  };
  const struct {
    const char* label;
    std::vector<std::string> lines;
    std::string saved;         // the picture the studio saves
    const char* studio_route;  // http_server route for /generate, or nullptr
    const char* token;
    std::string upload_body;   // the chat server's answer
    std::string answer;
    int uploads;
    bool kept;                 // the saved picture is still there afterwards
  } rows[] = {
      {"the studio fails", kDoneA, "a.jpg", R"({"path":"/generate","status":500,"body":"no"})", "test-token", "",
       studio_error, 0, true},
      {"the studio drops the connection", kDoneA, "a.jpg", R"({"path":"/generate","close_without_answer":true})",
       "test-token", "", studio_error, 0, true},
      {"no done event",
       {"data: {\"type\":\"progress\",\"filename\":\"a.jpg\"}", "data: {\"type\":\"done\",\"filename\":\"\"}",
        "data:{\"type\":\"done\",\"filename\":\"a.jpg\"}", "data: not json", "data: [\"done\"]"},
       "a.jpg", nullptr, "test-token", "", no_file, 0, true},
      {"a name that climbs out", done("\"../a.jpg\""), "../a.jpg", nullptr, "test-token", "", no_file, 0, true},
      {"an absolute name", done(json_text(outputs.folder + "/a.jpg")), "a.jpg", nullptr, "test-token", "", no_file, 0,
       true},
      {"a name with a control byte", done("\"a\\u0001.jpg\""), "a\x01.jpg", nullptr, "test-token", "", no_file, 0,
       true},
      {"a type that is no string first", {"data: {\"type\":1,\"type\":\"done\",\"filename\":\"a.jpg\"}"}, "a.jpg",
       nullptr, "test-token", "", no_file, 0, true},
      {"the picture is missing", done("\"b.jpg\""), "a.jpg", nullptr, "test-token", "", upload_error, 0, true},
      {"the chat server refuses the token", kDoneA, "a.jpg", nullptr, "expired", "", upload_error, 1, false},
      {"without a token", kDoneA, "a.jpg", nullptr, "", "", upload_error, 1, false},
      {"an empty url", kDoneA, "a.jpg", nullptr, "test-token", R"({"url":""})", no_url, 1, false},
      {"a url that is a number", kDoneA, "a.jpg", nullptr, "test-token", R"({"url":5})", no_url, 1, false},
      {"an answer that is no JSON", kDoneA, "a.jpg", nullptr, "test-token", R"("uploaded!")", no_url, 1, false},
      {"an array", kDoneA, "a.jpg", nullptr, "test-token", R"(["/uploads/x.jpg"])", no_url, 1, false},
      {"the last named picture",
       {"data: {\"type\":\"done\",\"filename\":\"old.jpg\"}", "data: {\"type\":\"done\",\"filename\":\"a.jpg\"}"},
       "a.jpg", nullptr, "test-token", R"({"url":"/uploads/x.jpg"})",
       "GENERATED_IMAGE_UPLOADED: /uploads/x.jpg\nInclude this exact /uploads/x.jpg path on its own line in your reply "
       "so Raror renders the image inline!",
       1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_NE(control_call(services.studio, "POST", "/_control/reset"), "");
    ASSERT_NE(control_call(services.raror, "POST", "/_control/reset"), "");
    ASSERT_TRUE(services.script(row.lines, row.saved));
    if (row.studio_route) {
      ASSERT_NE(control_call(services.studio, "POST", "/_control/route", row.studio_route), "");
    }
    // An empty upload_body means the default answer, whose url is kUrl.
    ASSERT_TRUE(services.upload_answer(row.upload_body.empty() ? R"({"url":"/uploads/1797587092203-a.jpg"})"
                                                               : row.upload_body));
    // Each row sets its own token, since the Services constructor set "test-token" only once.
    skarvel::shared_raror_token = row.token;
    const std::string saved = outputs.folder + "/" + row.saved;
    ::unlink(saved.c_str());
    EXPECT_EQ(generate("a lighthouse at night"), row.answer);
    EXPECT_EQ(services.uploads().size(), static_cast<std::size_t>(row.uploads));
    // The picture goes once an upload was tried; a refused name touches nothing.
    if (row.studio_route == nullptr) {
      EXPECT_EQ(platform::file_exists(saved), row.kept);
    }
  }
}

// Three rows choose the outputs folder in turn. First the setting itself. An empty setting gives
// the home folder's Vesk-Gen/outputs when it exists. An unset setting with that folder absent
// gives the one under ai/Creative. Each row's studio saves into that folder, and success plus the
// file's removal show the tool read from there.
TEST(VeskGen, ThePictureIsTakenFromTheStudiosOutputFolder) {
  platform::TempDir home("genhome");
  ASSERT_FALSE(home.path.empty());
  const std::string direct = home.path + "/direct";
  const std::string shipped = home.path + "/Vesk-Gen/outputs";
  const std::string fallback = home.path + "/ai/Creative/Vesk-Gen/outputs";
  const struct {
    const char* label;
    const char* setting;  // VESK_GEN_OUTPUTS
    std::string folder;   // where the studio saves
    bool shipped_exists;
  } rows[] = {
      {"the setting", direct.c_str(), direct, true},
      {"an empty setting: the home folder", "", shipped, true},
      {"no home folder: the path under ai/Creative", nullptr, fallback, false},
  };
  ScopedEnv home_env("HOME", home.path.c_str());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The home Vesk-Gen folder is removed per row, so shipped_exists alone decides whether it is
    // there.
    platform::remove_tree(home.path + "/Vesk-Gen");
    if (row.shipped_exists) {
      ASSERT_TRUE(platform::make_dirs(shipped, 0755));
    }
    // A nullptr setting leaves VESK_GEN_OUTPUTS unset for this row.
    ScopedEnv setting("VESK_GEN_OUTPUTS", row.setting);
    Services services(row.folder);
    ASSERT_TRUE(services.ok()) << "port 8763 is taken";
    ASSERT_TRUE(services.script(kDoneA));
    EXPECT_EQ(generate("a lighthouse at night"), kSuccess);
    EXPECT_FALSE(platform::file_exists(row.folder + "/a.jpg"));
  }
}

// Prompts that are blank, empty or as short as "ab" after trimming give the prompt error. The
// three screened prompts are refused, among them a mixed-case word.
TEST(VeskGen, ScreensThePromptBeforeAskingTheStudio) {
  Outputs outputs;
  Services services(outputs.folder);
  ASSERT_TRUE(services.ok()) << "port 8763 is taken";
  const struct {
    std::string prompt;
    std::string answer;
  } rows[] = {
      {" \tab \n", "vesk_gen error: provide a descriptive safe-for-work image prompt."},
      {"", "vesk_gen error: provide a descriptive safe-for-work image prompt."},
      {"a NuDe statue", "vesk_gen refused: strictly safe-for-work images only."},
      {"gorezone arena", "vesk_gen refused: strictly safe-for-work images only."},
      {"shotaro the cat", "vesk_gen refused: strictly safe-for-work images only."},
  };
  for (const auto& row : rows) EXPECT_EQ(generate(row.prompt), row.answer) << row.prompt;
  // No screened or rejected prompt reached the studio's /generate.
  EXPECT_TRUE(services.studio_requests().empty());
}

}  // namespace
}  // namespace tools
