/*
 * Drives raror_kb against a temporary AI root and a local test server that serves the start-script
 * path. Each test writes its own knowledge file through KnowledgeRoot, asks topics and compares
 * whole answers. The server's recorded requests then show which topics fetched. The last test runs
 * the real knowledge file from the source tree through run_tool.
 */
#include "tools/raror_kb.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"
#include "tools/run_tool.h"
#include "tools/web_test_support.h"

namespace tools {
namespace {

using web_test::route;

// Must equal the path the tool fetches, or the routed body is not what the install rows receive.
constexpr const char* kScriptPath = "/drovak/Raror/main/start.sh";
const std::string kScriptHeading = "\n\n--- OFFICIAL start.sh ---\n";

// An AI root of the test's own, holding only the laws root file and the
// knowledge file.
struct KnowledgeRoot {
  // made is true only when both folders and the root marker file were written, in the layout the
  // tool looks under.
  KnowledgeRoot() {
    made = platform::make_dirs(dir.path + "/vesk/a1") && platform::make_dirs(dir.path + "/vesk/serve/kb") &&
           platform::write_file(dir.path + "/vesk/a1/_tavrel_root.gf17", "root");
  }
  bool put(const std::string& text) const { return platform::write_file(file(), text); }
  std::string file() const { return dir.path + "/vesk/serve/kb/raror_selfhost.md"; }

  // Declared before root because members start in declaration order and root reads dir.path.
  // VESK_AI_ROOT points at this folder while the object lives.
  platform::TempDir dir{"kbroot"};
  vesk_testing::ScopedEnv root{"VESK_AI_ROOT", dir.path.c_str()};
  bool made = false;
};

const std::string kIntro = "# Notes\nintro text";
// "uploads" in the head, "cleanup" only past its first 97 bytes.
const std::string kUploads = "## Uploads\nshared head " + std::string(100, '.') + " cleanup";
const std::string kCleanup = "## Cleanup\nshared head, cleanup details";
const std::string kPinned = "## SELFHOST basics\nrun it";
// "SELFHOST" starts at byte 36: outside the pin window, inside the head.
const std::string kLate = "## " + std::string(33, 'x') + "SELFHOST later";

std::string crafted_file() {
  // The blanks around the sections make the fallback's trim visible: substr(3, size - 6) drops "
  // \n" in front and "\n \n" behind.
  return "  \n" + kIntro + "\n" + kUploads + "\n\n" + kCleanup + "\n" + kPinned + "\n" + kLate + "\n \n";
}

std::string ask(const std::string& topic) {
  std::string out;
  raror_kb(topic, out);
  return out;
}

TEST(RarorKb, SectionsByHeadAndBodyScores) {
  web_test::WebServices services;
  ASSERT_TRUE(services.ok());
  KnowledgeRoot root;
  ASSERT_TRUE(root.made && root.put(crafted_file()));
  ASSERT_TRUE(services.server.route(route(kScriptPath, "#!/bin/sh\necho up\n")));
  // Words under 4 bytes count for nothing, so "bot" scores nowhere. The install rows are "", "
  // SelfHost ", "reinstall cleanup" and "Dockerfile". "selfhosting" is neither an install topic
  // nor a word of any section, so it gets the trimmed file. "reinstall cleanup" ranks kPinned at
  // 97, then kCleanup at 3 + 1, then kUploads at 1.
  const struct {
    const char* topic;
    std::string answer;
  } rows[] = {
      {"cleanup bot uploads", kUploads + "\n\n" + kCleanup},  // 3 + 1 + 1 against 3 + 1
      {"cleanup", kCleanup + "\n\n" + kUploads},              // the head counts 3 more
      {"shared", kUploads + "\n\n" + kCleanup},               // a tie keeps file order
      {"SHARED shared", kUploads + "\n\n" + kCleanup},
      {"intro", kIntro},
      {"selfhosting", crafted_file().substr(3, crafted_file().size() - 6)},  // no match: the trimmed file
      {"", kPinned + kScriptHeading + "#!/bin/sh\necho up\n"},
      {" SelfHost ", kPinned + "\n\n" + kLate + kScriptHeading + "#!/bin/sh\necho up\n"},
      {"reinstall cleanup", kPinned + "\n\n" + kCleanup + "\n\n" + kUploads + kScriptHeading + "#!/bin/sh\necho up\n"},
      {"Dockerfile", kPinned + kScriptHeading + "#!/bin/sh\necho up\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(ask(row.topic), row.answer) << "[" << row.topic << "]";

  // Only install topics fetch, each once, naming the program.
  const std::vector<vesk_testing::RecordedRequest> sent = services.server.requests();
  // One request per install row: four of the ten rows fetch.
  ASSERT_EQ(sent.size(), 4u);
  for (const vesk_testing::RecordedRequest& request : sent) {
    EXPECT_EQ(request.target, kScriptPath);
    bool agent = false;
    for (const auto& [name, value] : request.headers) agent |= name == "User-Agent" && value == "Vesk-AI-Zorlan/1.0";
    EXPECT_TRUE(agent);
  }
}

TEST(RarorKb, BudgetOverrunAndFallbackCut) {
  web_test::WebServices services;
  ASSERT_TRUE(services.ok());
  KnowledgeRoot root;
  ASSERT_TRUE(root.made);
  // Both webhook sections score 3 + 1. The tie goes to huge, whose 3000 bytes pass the budget, so
  // small is never appended.
  const std::string huge = "## Webhooks\nwebhooks " + std::string(3000, 'w');
  const std::string small = "## More webhooks\nwebhooks again";
  ASSERT_TRUE(root.put("# KB\n" + huge + "\n" + small + "\n"));
  EXPECT_EQ(ask("webhooks"), huge);  // appended whole; the budget is spent

  // Without a match the file is cut before a character that crosses 2777 bytes.
  ASSERT_TRUE(root.put(std::string(2776, 'a') + "\xC3\xA9" + "tail"));
  EXPECT_EQ(ask("nothing"), std::string(2776, 'a'));
  ASSERT_TRUE(root.put(std::string(2777, 'a') + "tail"));
  // Exactly 2777 ASCII bytes fit whole.
  EXPECT_EQ(ask("nothing"), std::string(2777, 'a'));
  // None of these topics is an install topic, so nothing was fetched.
  EXPECT_TRUE(services.server.requests().empty());
}

TEST(RarorKb, StartScriptOnlyOnA200WithABody) {
  web_test::WebServices services;
  ASSERT_TRUE(services.ok());
  KnowledgeRoot root;
  ASSERT_TRUE(root.made && root.put(crafted_file()));
  const struct {
    const char* label;
    std::string route;
    std::string tail;
  } rows[] = {
      {"cut at 1777 bytes", route(kScriptPath, std::string(1777, 's') + "more"), kScriptHeading + std::string(1777, 's')},
      {"redirect", R"({"path":")" + std::string(kScriptPath) +
                       R"(","status":302,"headers":{"Location":"https://127.0.0.1:1/start.sh"},"body":""})",
       ""},
      {"error status", route(kScriptPath, "missing", 404), ""},
      {"empty body", route(kScriptPath, ""), ""},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(services.server.reset());
    ASSERT_TRUE(services.server.route(row.route));
    // Topic "install" is a word of no section, so only the pinned section comes before the script
    // part.
    EXPECT_EQ(ask("install"), kPinned + row.tail) << row.label;
  }
  EXPECT_EQ(services.server.requests().size(), 1u);  // the redirect was not followed
}

TEST(RarorKb, MissingFileGivesOnlyTheScriptPart) {
  web_test::WebServices services;
  ASSERT_TRUE(services.ok());
  KnowledgeRoot root;
  ASSERT_TRUE(root.made);
  ASSERT_TRUE(services.server.route(route(kScriptPath, "echo up")));
  // Without a knowledge file the text is empty: a plain topic answers nothing, and an install
  // topic gets only the heading and the script.
  EXPECT_EQ(ask("cleanup"), "");
  EXPECT_EQ(ask("tunnel"), kScriptHeading + "echo up");
}

TEST(RarorKb, OurKnowledgeFileAnswersTheCleanupQuestion) {
  web_test::WebServices services;
  vesk_testing::ScopedEnv root("VESK_AI_ROOT", vesk_testing::source_path("").c_str());
  std::string out;
  // Goes through run_tool, so the mixed-case name is folded. Its raror_kb row passes only the
  // argument and out, so the empty URL and the workspace are not read.
  run_tool("Raror_KB", "cleanup bot uploads", "", "/nonexistent", out);
  EXPECT_NE(out.find("trimUploadsToLimit"), std::string::npos) << out;
  EXPECT_NE(out.find("deleted-attachments"), std::string::npos) << out;
  // The real file's cleanup section must score highest for this topic.
  EXPECT_TRUE(out.starts_with("## Cleanup of bot uploads")) << out;
}

}  // namespace
}  // namespace tools
