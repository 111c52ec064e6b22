// The boot warm-up end to end: the program itself, with lazy loading off,
// against the fake Raror server and the fake model server, with a cleared
// environment, a fresh HOME and an AI root of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/agent_process.h"
#include "testing/fake_model.h"
#include "testing/test_server.h"

namespace {

using vesk_testing::AgentProcess;
using vesk_testing::FakeModel;
using vesk_testing::ModelRequest;
using vesk_testing::NodeServer;

const std::string dash = "\xE2\x80\x94";

class WarmupStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(raror.ok());
    // A model server started as the README says, with a slot apart for the prefix.
    ASSERT_TRUE(model.ok() && model.script(R"({"total_slots":3})"));
    ASSERT_FALSE(home.path.empty());
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/serve"));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/serve/nevo_facts.md", "Nevo keeps bees on the roof."));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/serve/raror_people.tsv", "sam\the/him\nNevo\tshe/her\n"));
    // NEVO_LAZY_LOAD is left unset: the warm-up runs.
    env = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
           "HOME=" + home.path,
           "VESK_AI_ROOT=" + root.path,
           "NEVO_RAROR_URL=" + raror.url(),
           "NEVO_RAROR_TOKEN=test-token",
           "VESK_GGUF_URL=" + model.url(),
           "NEVO_ENV_URL=" + model.url(),
           "NEVO_HEARTBEAT_S=30"};
  }

  // One start up to the listening banner; gives its standard output.
  std::string start_once() {
    AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env, work.path);
    const bool listening = run.wait_for_text("listening as", vesk_testing::patience_s);
    EXPECT_EQ(run.stop(), 0);
    EXPECT_TRUE(listening) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  }

  std::string no_fixtures_line() const {
    return "env selftest: no fixtures at " + root.path + "/zorlan/env/fixtures.jsonl\n";
  }
  // The banner follows the warm-up and says that lazy loading is off.
  std::string banner() const {
    return "Nevo (native Zorlan skarvel, lazy_load=false) connecting to " + raror.url() + " -> " + model.url() +
           "/v1/chat/completions\n";
  }
  // What the run printed from the start up to and including the banner.
  static std::string up_to_banner(const std::string& out) {
    const std::size_t at = out.find("Nevo (native Zorlan skarvel, lazy_load=");
    const std::size_t end = at == std::string::npos ? at : out.find('\n', at);
    return end == std::string::npos ? out : out.substr(0, end + 1);
  }

  NodeServer raror{vesk_testing::source_path("testing/fake_raror.js")};
  FakeModel model;
  platform::TempDir home{"warmup-home"};
  platform::TempDir root{"warmup-root"};
  platform::TempDir work{"warmup-work"};
  std::vector<std::string> env;
};

const std::string warm_line = "Nevo \\[boot prefix warm ok on slot 0 in [0-9]+\\.[0-9]+(e[+-][0-9]+)? s\\]\n";

// The text as a pattern that matches only itself.
std::string quoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&");
}

TEST_F(WarmupStart, FirstStartWarmsThePersonaPrefixAndASecondStartRestoresIt) {
  const std::string first = start_once();
  EXPECT_TRUE(std::regex_match(up_to_banner(first),
                               std::regex(quoted(no_fixtures_line()) +
                                          "tex: saved prefix nevo-chat\\.bin \\([0-9]+ chars\\) to disk\n" +
                                          warm_line + quoted(banner()))))
      << first;

  // The prefix that was warmed is the persona prompt of this start.
  const std::vector<ModelRequest> templates = model.requests_to("/apply-template");
  ASSERT_FALSE(templates.empty());
  const std::string& body = templates[0].body;
  EXPECT_NE(body.find("You are Nevo in Raror group chat: "), std::string::npos) << body;
  EXPECT_NE(body.find("YOUR IDENTITY: You are Nevo (she/her) " + dash + " NEVER call yourself Dax or Kestel."),
            std::string::npos)
      << "the people file under the AI root";
  EXPECT_NE(body.find("Nevo keeps bees on the roof."), std::string::npos) << "the persona facts file";
  EXPECT_EQ(body.find("0b) GAMES"), std::string::npos) << "never a game session";
  EXPECT_EQ(model.requests_to("/completion").size(), 1u);
  EXPECT_TRUE(platform::file_exists(home.path + "/.local/share/nevo/tex-chat.hash"));

  ASSERT_TRUE(model.forget_requests());
  const std::string second = start_once();
  EXPECT_TRUE(std::regex_match(up_to_banner(second),
                               std::regex(quoted(no_fixtures_line()) + warm_line + quoted(banner()))))
      << second;
  EXPECT_TRUE(model.requests_to("/completion").empty()) << "the slot is restored, not evaluated again";
  const std::vector<ModelRequest> restores = model.requests_to("/slots/0");
  ASSERT_EQ(restores.size(), 1u);
  EXPECT_EQ(restores[0].target, "/slots/0?action=restore");
}

TEST_F(WarmupStart, LazyLoadSendsNothingToTheModelServer) {
  env.push_back("NEVO_LAZY_LOAD=1");
  const std::string out = start_once();
  EXPECT_EQ(up_to_banner(out), no_fixtures_line() + "Nevo (native Zorlan skarvel, lazy_load=true) connecting to " +
                                   raror.url() + " -> " + model.url() + "/v1/chat/completions\n");
  EXPECT_TRUE(model.requests().empty());
}

}  // namespace
