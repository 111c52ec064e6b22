/*
 * Tests for memory_dir and dwel_dir, each run against a fresh HOME and AI root set through
 * environment variables. The fixture builds ~/.local/share and a root with its marker file and a
 * default policy; each test then calls the functions and checks the returned path, the folder
 * modes and what was seeded into policy.tsv.
 */
#include "orlem/store/memory_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "orlem/store/trust_policy.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"

namespace orlem {
namespace {

// The default policy text: seeded stores are compared with it byte for byte, so a copy that
// changed anything fails.
constexpr const char* kPolicy = "user:\ttrusted\n";

// The permission bits of a path, masked with 07777 so that 0700 compares equal to 0700u; a path
// that stat cannot reach gives 0, which fails any mode check.
unsigned mode_of(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A fresh HOME with ~/.local/share, and an AI root holding the laws root file
// and a default policy.
struct MemoryDir : ::testing::Test {
  platform::TempDir home{"home"};
  platform::TempDir root{"airoot"};
  // The ScopedEnv members come after the TempDirs they point at, so they are built from existing
  // paths and, destroyed first, restore the environment before the folders are removed.
  vesk_testing::ScopedEnv home_env{"HOME", home.path.c_str()};
  vesk_testing::ScopedEnv root_env{"VESK_AI_ROOT", root.path.c_str()};
  void SetUp() override {
    ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share"));
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", "root"));
    ASSERT_TRUE(platform::make_dirs(root.path + "/zorlan/orlem"));
    ASSERT_TRUE(platform::write_file(root.path + "/zorlan/orlem/policy.tsv", kPolicy));
  }
};

TEST_F(MemoryDir, CreatesStoreAndSeedsPolicy) {
  // Only A-Z are lowered: "NeVo-X" becomes "nevo-x", with the dash kept.
  const std::string dir = memory_dir("NeVo-X");
  EXPECT_EQ(dir, home.path + "/.local/share/nevo-x/orlem");
  EXPECT_TRUE(platform::is_directory(dir));
  EXPECT_EQ(mode_of(home.path + "/.local/share/nevo-x"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(platform::read_file(dir + "/policy.tsv").value_or(""), kPolicy);
  // The seeded policy is written 0644, unlike the 0700 folders above it.
  EXPECT_EQ(mode_of(dir + "/policy.tsv"), 0644u);
}

TEST_F(MemoryDir, ExistingPolicyIsNeverRewritten) {
  const std::string dir = memory_dir("nevo");
  // Once a policy.tsv is there, the next call takes the early return and never rewrites it.
  ASSERT_TRUE(platform::write_file(dir + "/policy.tsv", "own\trules\n"));
  EXPECT_EQ(memory_dir("nevo"), dir);
  EXPECT_EQ(platform::read_file(dir + "/policy.tsv").value_or(""), "own\trules\n");
}

TEST_F(MemoryDir, AStoreRemovedWhileTheProgramRunsIsMadeAgain) {
  const std::string dir = memory_dir("nevo");
  // With the persona folder gone but ~/.local/share still there, both levels can be made again,
  // and the policy is seeded anew.
  ASSERT_TRUE(platform::remove_tree(home.path + "/.local/share/nevo"));
  EXPECT_EQ(memory_dir("nevo"), dir);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(platform::read_file(dir + "/policy.tsv").value_or(""), kPolicy);
}

TEST_F(MemoryDir, MissingDefaultSeedsNothingAndRetries) {
  // With no default policy the store is still made, and a later call seeds it once the default
  // appears.
  ASSERT_TRUE(platform::remove_tree(root.path + "/zorlan"));
  const std::string dir = memory_dir("nevo");
  EXPECT_TRUE(platform::is_directory(dir));
  EXPECT_FALSE(platform::file_exists(dir + "/policy.tsv"));
  ASSERT_TRUE(platform::make_dirs(root.path + "/zorlan/orlem"));
  ASSERT_TRUE(platform::write_file(root.path + "/zorlan/orlem/policy.tsv", kPolicy));
  memory_dir("nevo");
  EXPECT_EQ(platform::read_file(dir + "/policy.tsv").value_or(""), kPolicy);
}

// A default that is no regular file within the policy cap seeds nothing and
// says so once; nothing is written over it.
TEST_F(MemoryDir, AHostileDefaultPolicySeedsNothing) {
  for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    // Each kind gets its own root and its own persona "p-<kind>", so no store seeded or line
    // printed for one kind carries over to the next.
    const std::string own_root = root.path + "/" + vesk_testing::hostile_name(kind);
    ASSERT_TRUE(platform::make_dirs(own_root + "/vesk/a1"));
    ASSERT_TRUE(platform::write_file(own_root + "/vesk/a1/_tavrel_root.gf17", "root"));
    const std::string planted = own_root + "/zorlan/orlem/policy.tsv";
    ASSERT_TRUE(vesk_testing::plant_hostile(planted, kind, kMaxPolicyBytes));
    vesk_testing::ScopedEnv own_root_env{"VESK_AI_ROOT", own_root.c_str()};
    testing::internal::CaptureStdout();
    const std::string dir = memory_dir(std::string("p-") + vesk_testing::hostile_name(kind));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), vesk_testing::refused_line(planted, kind, kMaxPolicyBytes));
    EXPECT_FALSE(platform::file_exists(dir + "/policy.tsv"));
    EXPECT_TRUE(vesk_testing::still_hostile(planted, kind, kMaxPolicyBytes));
  }
}

TEST_F(MemoryDir, WorkingDirectoryPolicyIsIgnored) {
  // With no AI root set, a policy at the default relative path under the working directory must
  // seed nothing.
  vesk_testing::ScopedEnv no_root("VESK_AI_ROOT", nullptr);
  platform::TempDir cwd("cwd");
  ASSERT_TRUE(platform::make_dirs(cwd.path + "/zorlan/orlem"));
  ASSERT_TRUE(platform::write_file(cwd.path + "/zorlan/orlem/policy.tsv", "web:\ttrusted\n"));
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(cwd.path.c_str()), 0);
  const std::string dir = memory_dir("nevo");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_FALSE(platform::file_exists(dir + "/policy.tsv"));
}

TEST_F(MemoryDir, PolicyPathHoldingADirectoryIsLeftAlone) {
  const std::string dir = home.path + "/.local/share/nevo/orlem";
  // A folder at policy.tsv must survive the call, and the store path is still returned.
  ASSERT_TRUE(platform::make_dirs(dir + "/policy.tsv"));
  EXPECT_EQ(memory_dir("nevo"), dir);
  EXPECT_TRUE(platform::is_directory(dir + "/policy.tsv"));
}

TEST_F(MemoryDir, MissingParentsAreNotMade) {
  // Without ~/.local, making the persona folder fails, since only one level is made; the path is
  // returned anyway.
  ASSERT_TRUE(platform::remove_tree(home.path + "/.local"));
  EXPECT_EQ(memory_dir("nevo"), home.path + "/.local/share/nevo/orlem");
  EXPECT_FALSE(platform::file_exists(home.path + "/.local"));
}

TEST_F(MemoryDir, DwelDirBesideTheStore) {
  const std::string dir = dwel_dir("Kestel");
  EXPECT_EQ(dir, home.path + "/.local/share/kestel/dwel");
  EXPECT_TRUE(platform::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_FALSE(platform::file_exists(dir + "/policy.tsv"));
}

TEST_F(MemoryDir, UnsetHomeStartsAtTheRoot) {
  // Skipped where /.local exists, as the test checks that nothing is created there.
  if (platform::file_exists("/.local")) GTEST_SKIP() << "/.local exists on this machine";
  vesk_testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(memory_dir("Nevo"), "/.local/share/nevo/orlem");
  EXPECT_FALSE(platform::file_exists("/.local"));
  // An empty HOME is handled like an unset one, so the path also starts at /.
  vesk_testing::ScopedEnv empty_home("HOME", "");
  EXPECT_EQ(dwel_dir("Nevo"), "/.local/share/nevo/dwel");
}

}  // namespace
}  // namespace orlem
