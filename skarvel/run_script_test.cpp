// scripts/run, the front door of skarvel: a chat session without the
// credentials it logs in with stops before the set-up and the build.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

// A copy of the script in a tree whose set-up only leaves a mark and fails,
// so that no row can reach a build.
struct RunScript : ::testing::Test {
  // Each test gets a fresh tree that holds a copy of the script, and the fake HOME lives inside
  // it.
  platform::TempDir tree{"run-script"};
  std::string home;
  void SetUp() override {
    home = tree.path + "/home";
    ASSERT_TRUE(platform::make_dirs(tree.path + "/scripts"));
    ASSERT_TRUE(platform::make_dirs(home + "/.config/vesk"));
    // The real script comes from the source tree, so the test checks the script as shipped.
    const std::optional<std::string> script = platform::read_file(vesk_testing::source_path("scripts/run"));
    ASSERT_TRUE(script);
    ASSERT_TRUE(platform::write_file(tree.path + "/scripts/run", *script, 0755));
    // The stub leaves set-up.ran in the working directory and exits 7. Status 7 plus the mark
    // therefore proves the script got past its credential check.
    ASSERT_TRUE(platform::write_file(tree.path + "/scripts/setup", "#!/bin/sh\n: > set-up.ran\nexit 7\n", 0755));
  }
};

TEST_F(RunScript, AChatSessionWithoutCredentialsStopsBeforeTheBuild) {
  const std::string told = "scripts/run: skarvel needs its settings first: NEVO_RAROR_TOKEN, or NEVO_RAROR_USER and "
                           "NEVO_RAROR_PASSWORD, in ";
  const struct {
    const char* label;
    const char* file;  // the settings file, nullptr for none
    std::vector<std::string> environment;
    std::string arguments;
    // When true, the row expects status 2 and the message, with no set-up mark.
    bool stops;  // with status 2, before the set-up
  } rows[] = {
      {"no settings file", nullptr, {}, "", true},
      {"a token in the file", " NEVO_RAROR_TOKEN = \"abc\"\r\n", {}, "", false},
      {"a user and password in the file", "NEVO_RAROR_USER=u\nNEVO_RAROR_PASSWORD='p'\n", {}, "", false},
      {"a user without a password", "NEVO_RAROR_USER=u\n", {}, "", true},
      {"a token commented out, or only quotes and blanks", "#NEVO_RAROR_TOKEN=abc\nNEVO_RAROR_TOKEN= '' \n", {}, "",
       true},
      {"a token with a prefix is another key", "MY_NEVO_RAROR_TOKEN=abc\n", {}, "", true},
      {"the token from the environment", nullptr, {"NEVO_RAROR_TOKEN=abc"}, "", false},
      {"the user from the file, the password from the environment", "NEVO_RAROR_USER=u\n",
       {"NEVO_RAROR_PASSWORD=p"}, "", false},
      {"the file NEVO_ENV names", nullptr, {"NEVO_ENV=@/other.env"}, "", false},
      {"arguments of the chat session", nullptr, {}, "--verbose", true},
      {"the self-test needs no credentials", nullptr, {}, "--selftest", false},
      {"nor does a replay", nullptr, {}, "--replay x.jsonl", false},
      {"nor the web chat server", nullptr, {}, "trennit", false},
  };
  ASSERT_TRUE(platform::write_file(tree.path + "/other.env", "NEVO_RAROR_TOKEN=abc\n"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The settings file sits under the fake HOME, so the runner's own settings are never read.
    const std::string file = home + "/.config/vesk/nevo.env";
    // Both the settings file and the mark are removed before each row, so one row's state cannot
    // leak into the next.
    ASSERT_TRUE(platform::remove_tree(file));
    ASSERT_TRUE(platform::remove_tree(tree.path + "/set-up.ran"));
    if (row.file != nullptr) {
      // Written with mode 0600, the mode the message asks for.
      ASSERT_TRUE(platform::write_file(file, row.file, 0600));
    }
    platform::ShellOptions options;
    // Only PATH and HOME are passed. Credentials in the runner's environment therefore do not
    // reach the script, and each row adds its own.
    options.environment = {"PATH=/usr/bin:/bin", "HOME=" + home};
    for (std::string entry : row.environment) {
      if (const std::size_t at = entry.find('@'); at != std::string::npos) entry.replace(at, 1, tree.path);
      options.environment.push_back(entry);
    }
    // 2>&1 merges stderr into the output, so the message can be compared exactly; shell_quote
    // returns an optional, read with value().
    const platform::ShellResult run =
        platform::run_shell("cd " + platform::shell_quote(tree.path).value() + " && scripts/run " + row.arguments +
                                " 2>&1",
                            options);
    // The mark exists only if the stub set-up ran.
    const bool set_up = platform::file_exists(tree.path + "/set-up.ran");
    if (row.stops) {
      EXPECT_EQ(run.status, 2) << run.output;
      EXPECT_EQ(run.output, told + file + " (mode 600) or the environment; see Settings in README.md\n");
      EXPECT_FALSE(set_up);
    } else {
      // Status 7 can only come from the stub, so it shows the script reached the set-up.
      EXPECT_EQ(run.status, 7) << run.output;
      EXPECT_TRUE(set_up) << run.output;
    }
  }
}

}  // namespace
}  // namespace skarvel
