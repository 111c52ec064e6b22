/*
 * Tests vision_inspect end to end, with a TLS test server for pictures and two fake model servers
 * as the full and fast vision servers. The fixture makes real PNG, JPEG and GIF files, then logs
 * ffmpeg and curl. It points both server settings at the fakes and allows fetches from the picture
 * server's authority. sent_look takes a request body apart to recover the JPEG and the prompt, so
 * tests can check the exact bytes, the frame size and how the message was cut. Further tests cover
 * the shared download deadline, fallback order, refused addresses and the web_fetch tool.
 */
#include "tools/vision_inspect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json.h"
#include "skarvel/session/chat_server.h"
#include "testing/fake_model.h"
#include "testing/hostile_text.h"
#include "testing/tls_test_server.h"
#include "tools/run_tool.h"
#include "tools/vision_request.h"
#include "tools/vision_test_support.h"

namespace tools {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::ScopedEnv;

// The fixed start of each request body, up to the base64 image data, as vision_request_json lays
// it out. Keys and their order must match exactly, because whole bodies are compared.
constexpr const char* kBodyHead =
    R"({"model":"nevo-vision","temperature":0.1,"max_tokens":277,"chat_template_kwargs":{"enable_thinking":false},)"
    R"("messages":[{"role":"user","content":[{"type":"image_url","image_url":{"url":"data:image/jpeg;base64,)";
// These copy the prompt texts in vision_inspect.cpp, and the two must change together.
constexpr const char* kPromptHead = "Examine this image carefully to answer the user's message: ";
constexpr const char* kPromptTail =
    ". Transcribe all visible text/captions verbatim, identify the person/character/meme/object, and explain what "
    "is happening without guessing unrelated items.";

// Builds a picture-server route that serves the given bytes at path, base64-encoded so binary
// picture data can travel inside the JSON.
std::string base64_route(const std::string& path, const std::string& bytes) {
  return R"({"path":")" + path + R"(","body_base64":")" + platform::base64_encode(bytes) + R"("})";
}

// The picture and the prompt of one request body, when it has the form of one.
struct SentLook {
  std::string jpeg;
  std::string prompt;
};

// Checks the body's fixed start and end, then decodes the base64 between the head and the text
// part. It then parses the whole body as JSON to get the prompt unescaped, and gives nullopt when
// any of these steps fails.
std::optional<SentLook> sent_look(const std::string& body) {
  const std::string tail_start = R"("}},{"type":"text","text":")";
  if (!body.starts_with(kBodyHead) || !body.ends_with(R"("}]}]})")) return std::nullopt;
  const std::size_t tail = body.find(tail_start);
  if (tail == std::string::npos) return std::nullopt;
  const std::size_t head = std::string(kBodyHead).size();
  const std::optional<std::string> jpeg = platform::base64_decode(body.substr(head, tail - head));
  const std::optional<platform::JsonValue> root = platform::json_parse(body);
  if (!jpeg || !root) return std::nullopt;
  const platform::JsonValue& content = platform::json_member(*root, "messages")->items.at(0);
  // The prompt is the second member, "text" after "type", of the second content part, following
  // the order fixed by kBodyHead and tail_start.
  return SentLook{*jpeg, platform::json_member(content, "content")->items.at(1).members.at(1).second.text};
}

class VisionInspectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pictures.ok());
    ASSERT_TRUE(full.ok());
    ASSERT_TRUE(fast.ok());
    ASSERT_NE(made.path, "");
    // The pictures are made once per test, and each must be non-empty before any test body runs.
    wide_png = vision_test::make_picture(made.path, "wide.png", "800x400", 1);
    small_jpeg = vision_test::make_picture(made.path, "small.jpg", "300x200", 1);
    animation = vision_test::make_picture(made.path, "anim.gif", "300x150", 3);
    ASSERT_FALSE(wide_png.empty());
    ASSERT_FALSE(small_jpeg.empty());
    ASSERT_FALSE(animation.empty());
    // This is emplaced here because the picture server's authority is known only once that server
    // is up.
    allow.emplace("NEVO_FETCH_ALLOW", pictures.authority().c_str());
    // It is created after the pictures, so the ffmpeg runs that made them stay out of its log.
    programs.emplace(std::vector<std::string>{"ffmpeg", "curl"});
  }

  std::string picture_url(const std::string& path) const { return pictures.url() + path; }
  std::vector<std::string> bodies(const FakeModel& server) const {
    std::vector<std::string> list;
    for (const auto& request : server.requests_to("/v1/chat/completions")) list.push_back(request.body);
    return list;
  }
  // Clears both servers' request lists, so each row of a table test counts only its own requests.
  void forget() {
    ASSERT_TRUE(full.forget_requests());
    ASSERT_TRUE(fast.forget_requests());
  }

  vesk_testing::TlsTestServer pictures;
  FakeModel full;
  FakeModel fast;
  // The full server's address with trailing slashes, which are dropped.
  ScopedEnv full_url{"NEVO_VISION_URL", (full.url() + "///").c_str()};
  ScopedEnv fast_url{"NEVO_VISION_FAST_URL", fast.url().c_str()};
  ScopedEnv chat{"NEVO_RAROR_URL", nullptr};
  std::optional<ScopedEnv> allow;
  std::optional<vision_test::ProgramLog> programs;  // after the pictures are made
  platform::TempDir made{"vision-made"};
  std::string wide_png, small_jpeg, animation;
};

TEST_F(VisionInspectTest, BothServersGetTheExactBodyAndTheFastOneAnswers) {
  ASSERT_TRUE(pictures.route(base64_route("/meme.png", wide_png)));
  // The full server answers with blanks only, which counts as no answer, so the same body goes on
  // to the fast server.
  ASSERT_TRUE(full.answer_chats(" \n\t "));
  ASSERT_TRUE(fast.answer_chats(" A cat on a mat.\n"));
  std::string out;
  // The message has outer blanks, which are trimmed, and quotes, which show up JSON-escaped in the
  // body.
  EXPECT_TRUE(vision_inspect(picture_url("/meme.png"), "  what's in \"this\"?\n", out));
  EXPECT_EQ(out, "A cat on a mat.");

  const std::vector<std::string> first = bodies(full);
  const std::vector<std::string> second = bodies(fast);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0], second[0]);
  const std::optional<SentLook> look = sent_look(first[0]);
  ASSERT_TRUE(look);
  EXPECT_EQ(first[0], kBodyHead + platform::base64_encode(look->jpeg) +
                          R"("}},{"type":"text","text":")" + kPromptHead + R"(what's in \"this\"?)" + kPromptTail +
                          R"("}]}]})");
  const vision_test::JpegSize size = vision_test::jpeg_size(look->jpeg);
  // Scaling 800x400 to width 575 gives a height of 287.5, which the -2 rule makes the even 288.
  EXPECT_EQ(size.width, 575);
  EXPECT_EQ(size.height, 288);
  // The picture was fetched once, not again for the second server.
  EXPECT_EQ(pictures.targets(), (std::vector<std::string>{"/meme.png"}));

  for (const std::string& file : programs->temp_files()) EXPECT_FALSE(platform::file_exists(file)) << file;
  EXPECT_EQ(programs->temp_files().size(), 2u + 2 * 2u);  // ffmpeg's two, curl's two per call
}

// The test's clock: each reading 4 s after the one before.
double clock_now = 0;
// Each reading moves the clock on 4 s: 4, then 8, then 12.
double four_seconds_a_reading() { return clock_now += 4.0; }
const platform::ClockSeam kSteppingClock{four_seconds_a_reading, nullptr, nullptr};

// The download has its 12 s in all, redirects included: read before each
// request, the clock leaves the first 8 s, the second 4 s and the picture none.
TEST_F(VisionInspectTest, RedirectsShareTheDownloadsTwelveSeconds) {
  ASSERT_TRUE(pictures.route(R"({"path":"/a","status":302,"headers":{"Location":"/b"}})"));
  ASSERT_TRUE(pictures.route(R"({"path":"/b","status":302,"headers":{"Location":"/meme.png"}})"));
  ASSERT_TRUE(pictures.route(base64_route("/meme.png", wide_png)));
  ASSERT_TRUE(full.answer_chats("A cat on a mat."));
  clock_now = 0;
  // The seam is removed right after the call, so no later code reads the stepping clock.
  platform::set_clock_seam(&kSteppingClock);
  std::string out;
  const bool looked = vision_inspect(picture_url("/a"), "what is it?", out);
  platform::set_clock_seam(nullptr);
  EXPECT_FALSE(looked);
  EXPECT_EQ(out, "");
  // The picture itself is never requested, and no vision server is asked.
  EXPECT_EQ(pictures.targets(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(bodies(full).empty());
}

TEST_F(VisionInspectTest, TheFullServersAnswerEndsTheLook) {
  ASSERT_TRUE(pictures.route(base64_route("/small.jpg", small_jpeg)));
  ASSERT_TRUE(pictures.route(base64_route("/anim.gif", animation)));
  ASSERT_TRUE(full.answer_chats("A test card."));
  // A JPEG narrower than 575 and a multi-frame GIF both end with the full server's answer, and the
  // fast server is never asked.
  for (const char* path : {"/small.jpg", "/anim.gif"}) {
    SCOPED_TRACE(path);
    forget();
    std::string out;
    // An empty message leaves the prompt as the head and tail only.
    EXPECT_TRUE(vision_inspect(picture_url(path), "", out));
    EXPECT_EQ(out, "A test card.");
    EXPECT_TRUE(bodies(fast).empty());
    const std::vector<std::string> sent = bodies(full);
    ASSERT_EQ(sent.size(), 1u);
    const std::optional<SentLook> look = sent_look(sent[0]);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->prompt, std::string(kPromptHead) + kPromptTail);  // a blank message
    EXPECT_EQ(vision_test::jpeg_size(look->jpeg).width, 300);            // never enlarged
  }
}

TEST_F(VisionInspectTest, MessageIsCutAtTwoHundredBytes) {
  ASSERT_TRUE(pictures.route(base64_route("/p.png", small_jpeg)));  // the bytes say JPEG, whatever the name
  struct Row {
    const char* label;
    std::string message;
    std::string in_prompt;
  };
  // After 199 bytes, a two-byte character would end at byte 201 and is dropped. After 198 bytes,
  // it ends at byte 200 and is kept.
  const Row rows[] = {
      {"300 ASCII bytes", std::string(300, 'q'), std::string(200, 'q')},
      {"a character across the cut", std::string(199, 'q') + "\xc3\xa9z", std::string(199, 'q')},
      {"a character before the cut", std::string(198, 'q') + "\xc3\xa9z", std::string(198, 'q') + "\xc3\xa9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    forget();
    std::string out;
    EXPECT_TRUE(vision_inspect(picture_url("/p.png"), row.message, out));
    const std::vector<std::string> sent = bodies(full);
    ASSERT_EQ(sent.size(), 1u);
    const std::optional<SentLook> look = sent_look(sent[0]);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->prompt, kPromptHead + row.in_prompt + kPromptTail);
  }
}

// The vision server renders the prompt into its model's template, whichever
// that is: a chat message or a window's title in it opens no turn there.
TEST(VisionRequestJson, OutsideTextInThePromptOpensNoTurn) {
  // Turn markers of several chat templates. None may remain in the prompt, even after the JSON is
  // decoded, when a hostile text carries them.
  const char* const markers[] = {"<|im_start|>", "<|im_end|>", "<start_of_turn>", "<end_of_turn>", "[INST]",
                                 "[/INST]",      "<s>",        "</s>",            "<<SYS>>",       "<</SYS>>"};
  for (const vesk_testing::HostileText& hostile : vesk_testing::hostile_texts()) {
    SCOPED_TRACE(hostile.label);
    const std::string prompt = kPromptHead + hostile.text + kPromptTail;
    // The picture bytes here only need to round-trip through base64.
    const std::optional<SentLook> look = sent_look(vision_request_json({"nevo-vision", 277, "\xff\xd8", prompt}));
    ASSERT_TRUE(look);
    EXPECT_EQ(look->jpeg, "\xff\xd8");
    for (const char* marker : markers) EXPECT_EQ(look->prompt.find(marker), std::string::npos) << marker;
  }
}

TEST_F(VisionInspectTest, NoServerIsAskedWithoutAPicture) {
  ASSERT_TRUE(pictures.route(R"({"path":"/notes.png","body":"just some text, not a picture"})"));
  ASSERT_TRUE(pictures.route(R"({"path":"/empty.png","body":""})"));
  // The first 40 bytes of a real PNG pass the format check, so ffmpeg runs and fails on them.
  ASSERT_TRUE(pictures.route(base64_route("/broken.png", wide_png.substr(0, 40))));
  // A missing path, a text body that fails the format check, an empty body, two addresses other
  // than the allowed authority, and a file URL.
  const std::vector<std::string> addresses = {
      picture_url("/missing.png"), picture_url("/notes.png"), picture_url("/empty.png"),
      "http://10.0.0.1/cat.png", "https://localhost:" + std::to_string(pictures.port()) + "/cat.png",
      "file:///etc/hostname.png",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    std::string out;
    EXPECT_FALSE(vision_inspect(address, "what is it?", out));
    EXPECT_EQ(out, "");
  }
  std::string out;
  EXPECT_FALSE(vision_inspect(picture_url("/broken.png"), "what is it?", out));  // ffmpeg cannot decode it
  EXPECT_TRUE(bodies(full).empty());
  EXPECT_TRUE(bodies(fast).empty());
  // The text body's words appear nowhere in what the logged programs recorded.
  EXPECT_EQ(programs->log().find("not a picture"), std::string::npos);
  for (const std::string& file : programs->temp_files()) EXPECT_FALSE(platform::file_exists(file)) << file;
}

TEST_F(VisionInspectTest, NeitherServerAnswers) {
  ASSERT_TRUE(pictures.route(base64_route("/cat.png", wide_png)));
  // The full server fails with status 500 and the fast one sends null content. Each is asked
  // exactly once, and the result is false with out empty.
  ASSERT_TRUE(full.script(R"({"chat_default":{"status":500,"content":"overloaded"}})"));
  ASSERT_TRUE(fast.script(R"({"chat_default":{"content":null}})"));
  std::string out;
  EXPECT_FALSE(vision_inspect(picture_url("/cat.png"), "hi", out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(bodies(full).size(), 1u);
  EXPECT_EQ(bodies(fast).size(), 1u);
}

TEST_F(VisionInspectTest, WebFetchLooksAtUploadsOnTheChatServer) {
  allow.reset();  // the chat server is allowed of itself
  ScopedEnv no_allow("NEVO_FETCH_ALLOW", nullptr);
  const std::string saved = skarvel::shared_raror_url;
  // The shared chat-server address now names the picture server. It was saved above and is put
  // back at the end.
  skarvel::shared_raror_url = pictures.url();
  ASSERT_TRUE(pictures.route(base64_route("/uploads/x/cat.jpg", small_jpeg)));
  ASSERT_TRUE(full.answer_chats("A grey cat."));
  std::string out;
  // A relative upload path with a #grep suffix. The expected prompt shows the tool asks its own
  // fixed question instead of using the grep word.
  run_tool("web_fetch", "/uploads/x/cat.jpg #grep=whiskers", "", "/tmp", out);
  EXPECT_EQ(out, "IMAGE VISION OBSERVATION: A grey cat.");
  EXPECT_EQ(pictures.targets(), (std::vector<std::string>{"/uploads/x/cat.jpg"}));
  const std::optional<SentLook> look = sent_look(bodies(full).at(0));
  ASSERT_TRUE(look);
  EXPECT_EQ(look->prompt, std::string(kPromptHead) +
                              "Transcribe all visible text and describe the meme, people, or scene" + kPromptTail);
  out.clear();
  // No route serves this path, so the look fails and the tool reports that inspection is
  // unavailable.
  run_tool("web_fetch", pictures.url() + "/uploads/none.png", "", "/tmp", out);
  EXPECT_EQ(out, "Image inspection unavailable right now.");
  skarvel::shared_raror_url = saved;
}

}  // namespace
}  // namespace tools
