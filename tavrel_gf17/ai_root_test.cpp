/*
 * Tests the AI root lookup against a scratch tree in a temporary directory. Each case points
 * VESK_AI_ROOT, HOME and USERPROFILE at parts of the tree, changes the working directory, and
 * compares both lookups with the expected candidate. The candidate order is checked row by row,
 * the 4095-byte limit at its edge, and the held root inside a child process so the parent keeps
 * probing afresh. The working directory is put back after each case because the "." and ".."
 * candidates are resolved against it.
 */
#include "tavrel_gf17/ai_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace tavrel {
namespace {

// A scratch tree with AI roots of every kind; each case sets the environment
// and the working directory, and the fixture puts both back.
class AiRootLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(base.path.empty());
    // The starting directory is saved before any case moves, so TearDown can return there.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd = cwd;
    make_root("env_root");
    make_root("cwd_root");
    make_root("home/Vesk-Ai");
    ASSERT_TRUE(platform::make_dirs(at("empty_root")));
    // A directory at the probe file's name: stat succeeds on it, but the probe rejects
    // directories.
    ASSERT_TRUE(platform::make_dirs(at("dir_probe/vesk/a1/_tavrel_root.gf17")));
    ASSERT_TRUE(platform::make_dirs(at("cwd_root/sub")));
    ASSERT_TRUE(platform::make_dirs(at("plain/sub")));
    ASSERT_TRUE(platform::make_dirs(at("bare_home")));
    ASSERT_TRUE(platform::make_dirs(at("link_root/vesk/a1")));
    // The link points at env_root's real probe file, and the probe follows links, so link_root
    // counts as a root.
    ASSERT_EQ(::symlink(at("env_root/vesk/a1/_tavrel_root.gf17").c_str(),
                        at("link_root/vesk/a1/_tavrel_root.gf17").c_str()),
              0);
    ASSERT_TRUE(platform::make_dirs(at("dangling_root/vesk/a1")));
    // A link to the never-created "nowhere": stat fails through it, so this root counts as absent.
    ASSERT_EQ(
        ::symlink(at("nowhere").c_str(), at("dangling_root/vesk/a1/_tavrel_root.gf17").c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(saved_cwd.c_str()), 0); }

  std::string at(const std::string& relative) const { return base.path + "/" + relative; }

  // The lookup only stats the probe file, so its content is never read.
  void make_root(const std::string& relative) {
    ASSERT_TRUE(platform::make_dirs(at(relative + "/vesk/a1")));
    ASSERT_TRUE(platform::write_file(at(relative + "/vesk/a1/_tavrel_root.gf17"), "root"));
  }

  platform::TempDir base{"tavrel-root"};
  std::string saved_cwd;
};

// nullopt unsets; "" sets the empty text.
struct Row {
  const char* label;
  std::optional<std::string> ai_root;  // relative names are under the scratch tree
  std::optional<std::string> home;
  std::optional<std::string> profile;
  std::string cwd;
  std::string root;  // expected; "@" stands for the scratch tree
  std::string laws_dir;
};

// A leading "@" is replaced by the scratch path, so "@/home" becomes <base>/home, while ".",
// "vesk/a1" and "/ai/Vesk-Ai" pass through unchanged.
std::string expand(const std::string& text, const std::string& base) {
  return text.rfind('@', 0) == 0 ? base + text.substr(1) : text;
}

TEST_F(AiRootLookup, ProbesTheCandidatesInOrder) {
  // Traced row: with cwd cwd_root/sub and no setting, "vesk/a1" is absent but "../vesk/a1" holds
  // the file, so the answer is "..". In "no home at all", HOME is unset and USERPROFILE is empty,
  // so home is "" and the fallback is "/ai/Vesk-Ai". In "no AI root anywhere", HOME is non-empty,
  // so it wins over a USERPROFILE that does hold a root.
  const Row rows[] = {
      {"a valid setting wins over the working directory", "@/env_root", "@/home", std::nullopt,
       "cwd_root", "@/env_root", "@/env_root/vesk/a1"},
      {"a trailing slash is kept", "@/env_root/", "@/home", std::nullopt, "plain", "@/env_root/",
       "@/env_root//vesk/a1"},
      {"a setting without the probe file is passed over", "@/empty_root", "@/home", std::nullopt,
       "cwd_root", ".", "vesk/a1"},
      {"an empty setting counts as unset", "", "@/home", std::nullopt, "cwd_root", ".", "vesk/a1"},
      {"a direct subdirectory of an AI root", std::nullopt, "@/home", std::nullopt, "cwd_root/sub",
       "..", "../vesk/a1"},
      {"a directory named like the probe file marks nothing", "@/dir_probe", "@/home", std::nullopt,
       "plain/sub", "@/home/Vesk-Ai", "@/home/Vesk-Ai/vesk/a1"},
      {"a link to a file passes", "@/link_root", "@/home", std::nullopt, "plain", "@/link_root",
       "@/link_root/vesk/a1"},
      {"a dangling link counts as absent", "@/dangling_root", "@/bare_home", std::nullopt, "plain",
       "@/bare_home/ai/Vesk-Ai", "@/bare_home/ai/Vesk-Ai/vesk/a1"},
      {"no AI root anywhere: the untested fallback", std::nullopt, "@/bare_home", "@/home", "plain",
       "@/bare_home/ai/Vesk-Ai", "@/bare_home/ai/Vesk-Ai/vesk/a1"},
      {"an empty HOME falls back to USERPROFILE", std::nullopt, "", "@/home", "plain",
       "@/home/Vesk-Ai", "@/home/Vesk-Ai/vesk/a1"},
      {"no home at all", std::nullopt, std::nullopt, "", "plain", "/ai/Vesk-Ai",
       "/ai/Vesk-Ai/vesk/a1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto value = [&](const std::optional<std::string>& v) {
      return v ? std::optional<std::string>(expand(*v, base.path)) : std::nullopt;
    };
    const std::optional<std::string> ai_root = value(row.ai_root), home = value(row.home),
                                     profile = value(row.profile);
    vesk_testing::ScopedEnv set_root("VESK_AI_ROOT", ai_root ? ai_root->c_str() : nullptr);
    vesk_testing::ScopedEnv set_home("HOME", home ? home->c_str() : nullptr);
    vesk_testing::ScopedEnv set_profile("USERPROFILE", profile ? profile->c_str() : nullptr);
    // Each row sets its own working directory because the "." and ".." candidates depend on it.
    ASSERT_EQ(::chdir(at(row.cwd).c_str()), 0);
    EXPECT_EQ(find_ai_root(), expand(row.root, base.path));
    EXPECT_EQ(find_laws_dir(), expand(row.laws_dir, base.path));
  }
}

// The probe path is the setting + "/vesk/a1/_tavrel_root.gf17"; extra slashes
// keep it naming the same file while making it as long as the case needs.
TEST_F(AiRootLookup, AProbePathOf4095BytesCountsAsAbsent) {
  const std::string suffix = "/vesk/a1/_tavrel_root.gf17";
  const std::string root = at("env_root");
  vesk_testing::ScopedEnv set_home("HOME", at("bare_home").c_str());
  ASSERT_EQ(::chdir(at("plain").c_str()), 0);
  for (const std::size_t probe_length : {std::size_t{4094}, std::size_t{4095}}) {
    // The suffix is 26 bytes long. For 4094 the setting is padded to 4068 bytes, and the probe
    // path is exactly 4094 bytes. At 4095 the path reaches the limit, and with cwd plain and HOME
    // bare_home nothing else holds a root, so only the fallback remains.
    const std::string value = root + std::string(probe_length - root.size() - suffix.size(), '/');
    vesk_testing::ScopedEnv set_root("VESK_AI_ROOT", value.c_str());
    EXPECT_EQ(find_ai_root(), probe_length < 4095 ? value : at("bare_home/ai/Vesk-Ai"))
        << probe_length;
  }
}

// In a child process, so the held root stays there.
TEST_F(AiRootLookup, AHeldRootAnswersEveryLaterLookup) {
  // The held root lives in a function-local static, so the hold runs in a death-test child. The
  // child then moves the setting, HOME and cwd, and exits 0 only if both lookups still give
  // env_root.
  EXPECT_EXIT(
      {
        ::setenv("VESK_AI_ROOT", at("env_root").c_str(), 1);
        const std::string held = hold_ai_root();
        ::setenv("VESK_AI_ROOT", at("link_root").c_str(), 1);
        ::setenv("HOME", at("home").c_str(), 1);
        const bool moved = ::chdir(at("cwd_root").c_str()) == 0;
        const bool kept = held == at("env_root") && find_ai_root() == held &&
                          find_laws_dir() == at("env_root/vesk/a1");
        std::exit(moved && kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  vesk_testing::ScopedEnv set_root("VESK_AI_ROOT", at("link_root").c_str());
  EXPECT_EQ(find_ai_root(), at("link_root")) << "a process that holds nothing probes afresh";
}

TEST(NamesNonDirectory, TellsFilesFromDirectoriesAndNothing) {
  EXPECT_FALSE(names_non_directory(""));
  EXPECT_FALSE(names_non_directory("/"));
  EXPECT_TRUE(names_non_directory("/dev/null"));
  EXPECT_FALSE(names_non_directory("/no/such/entry"));
  // Eleven bytes with a NUL after /dev/null: the NUL check refuses them, although the C string
  // alone would name /dev/null.
  EXPECT_FALSE(names_non_directory(std::string("/dev/null\0x", 11)));
}

}  // namespace
}  // namespace tavrel
