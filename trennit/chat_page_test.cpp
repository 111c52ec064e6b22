// The chat page of the source tree in a real browser (Debian's Chromium,
// headless, driven by testing/chat_page.js) against the trennit program and
// the fake model.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/json.h"
#include "testing/fake_model.h"
#include "testing/test_server.h"
#include "trennit/server_test_support.h"

namespace trennit {
namespace {

using vesk_testing::AgentProcess;
using vesk_testing::FakeModel;

// A fixed browser path: SetUp skips every test when it is missing rather than searching PATH.
constexpr const char* kChromium = "/usr/bin/chromium";
// An image tag whose error handler would open a dialog if it were inserted as markup. The first
// test expects it back as plain text, with no element made and no dialog.
const std::string kMarkup = "<img src=x onerror=alert(1)>";

// Serves the page from a ServerHome root with the fake model as the upstream. The browser gets its
// own empty HOME for each fixture.
struct ChatPage : server_test::ServerHome {
  FakeModel model;
  platform::TempDir browser_home{"browser-home"};

  void SetUp() override {
    // Checked before ServerHome::SetUp, so a skipped test starts nothing.
    if (!platform::file_exists(kChromium)) GTEST_SKIP() << "Debian chromium is not installed (" << kChromium << ")";
    ServerHome::SetUp();
    ASSERT_TRUE(model.ok());
    ASSERT_FALSE(browser_home.path.empty());
    // Copies the page and its icon from the source tree to the same relative paths under root. For
    // "vesk/serve/nevo_chat.html" the folder made is root + "/vesk/serve".
    for (const std::string file : {"vesk/serve/nevo_chat.html", "assets/nevo-icon.png"}) {
      const std::optional<std::string> bytes = platform::read_file(vesk_testing::source_path(file));
      ASSERT_TRUE(bytes) << file;
      ASSERT_TRUE(platform::make_dirs(root.path + "/" + file.substr(0, file.rfind('/'))));
      ASSERT_TRUE(platform::write_file(root.path + "/" + file, *bytes));
    }
  }

  // The browser's report (see chat_page.js), or nullopt with the reason logged.
  std::optional<platform::JsonValue> browse(const std::string& address, const std::vector<std::string>& messages) {
    // chat_page.js gets the address, then each message in order, one argument per message.
    std::vector<std::string> arguments = {"node", vesk_testing::source_path("testing/chat_page.js"), address};
    arguments.insert(arguments.end(), messages.begin(), messages.end());
    const char* path = std::getenv("PATH");
    // Runs through env so the browser sees PATH, falling back to "/usr/bin:/bin" when it is unset,
    // and the fixture's own browser HOME.
    AgentProcess browser("/usr/bin/env", {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                                          "HOME=" + browser_home.path},
                         work.path, arguments);
    // Any non-zero status fails the test with the browser's stderr and yields nullopt.
    const int status = browser.wait_exit(110);
    if (status != 0) {
      ADD_FAILURE() << "the browser run ended with " << status << ":\n" << browser.err;
      return std::nullopt;
    }
    // stdout must be the JSON report alone; text that does not parse gives nullopt.
    return platform::json_parse(browser.out);
  }
};

// Collects the text of each item of the named array member. A missing member gives an empty list,
// so absent and empty compare alike.
std::vector<std::string> texts(const platform::JsonValue& report, const char* member) {
  std::vector<std::string> list;
  if (const platform::JsonValue* items = platform::json_member(report, member))
    for (const platform::JsonValue& item : items->items) list.push_back(item.text);
  return list;
}

TEST_F(ChatPage, OpenedWithItsTokenItShowsTheRepliesAsText) {
  write_token("page-token-1\n");
  // Two chat rules are matched by substring, one of them answering with the markup. The server
  // must then report auth=true, having found the token written above.
  ASSERT_TRUE(model.script(R"({"chat":[{"contains":"show me markup","content":)" + vesk_testing::json_quoted(kMarkup) +
                           R"(},{"contains":"hello there","content":"Hi! I am the fake model."}]})"));
  std::unique_ptr<AgentProcess> server = start(model.chat_url());
  ASSERT_TRUE(server && server->out.find("(auth=true)") != std::string::npos);

  const std::optional<platform::JsonValue> report =
      browse("http://127.0.0.1:" + std::to_string(port) + "/?token=page-token-1", {"hello there", "show me markup"});
  ASSERT_TRUE(report);
  EXPECT_EQ(texts(*report, "replies"), (std::vector<std::string>{"Hi! I am the fake model.", kMarkup}));
  EXPECT_EQ(texts(*report, "notes"), std::vector<std::string>{});
  EXPECT_EQ(platform::json_int_member(*report, "log_elements"), 0) << "the markup made no element";
  EXPECT_EQ(platform::json_int_member(*report, "dialogs"), 0);
  EXPECT_EQ(platform::json_string_member(*report, "cookie"), "") << "the token cookie is out of the scripts' reach";
  // A width of 64 shows that the icon copied in SetUp was served and decoded.
  EXPECT_EQ(platform::json_int_member(*report, "icon_width"), 64);

  // The second turn carries the whole conversation so far.
  const std::vector<vesk_testing::ModelRequest> sent = model.requests_to("/v1/chat/completions");
  // There are two requests, one per message. The second holds the system message, the first
  // question, its answer and the new question, hence four items.
  ASSERT_EQ(sent.size(), 2u);
  const std::optional<platform::JsonValue> second = platform::json_parse(sent[1].body);
  ASSERT_TRUE(second);
  const platform::JsonValue* messages = platform::json_member(*second, "messages");
  ASSERT_TRUE(messages && messages->items.size() == 4);
  EXPECT_EQ(platform::json_string_member(messages->items[1], "content"), "hello there");
  EXPECT_EQ(platform::json_string_member(messages->items[2], "content"), "Hi! I am the fake model.");
  EXPECT_EQ(platform::json_string_member(messages->items[3], "content"), "show me markup");
}

// The server has a token, but the address lacks it. The page shows one note pointing at "?token=",
// shows no reply and never reaches the model.
TEST_F(ChatPage, WithoutItsTokenThePageSaysHowToOpenIt) {
  write_token("page-token-2\n");
  std::unique_ptr<AgentProcess> server = start(model.chat_url());
  ASSERT_TRUE(server && server->out.find("(auth=true)") != std::string::npos);
  const std::optional<platform::JsonValue> report = browse("http://127.0.0.1:" + std::to_string(port) + "/", {"hello there"});
  ASSERT_TRUE(report);
  EXPECT_EQ(texts(*report, "replies"), std::vector<std::string>{});
  const std::vector<std::string> notes = texts(*report, "notes");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("?token="), std::string::npos) << notes[0];
  EXPECT_TRUE(model.requests_to("/v1/chat/completions").empty());
}

}  // namespace
}  // namespace trennit
