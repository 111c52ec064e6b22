#include "orlem/store/memory_git.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/git_history.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"

namespace orlem {
namespace {

using vesk_testing::commit_messages;
using vesk_testing::git_output;

bool is_short_hash(const std::string& text) {
  if (text.size() < 7 || text.size() > 40) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A fresh HOME whose own git settings would break or falsify every commit if
// they were read.
struct GitStore : ::testing::Test {
  platform::TempDir home{"git-home"};
  vesk_testing::ScopedEnv home_env{"HOME", home.path.c_str()};
  std::string dir;
  void SetUp() override {
    ASSERT_FALSE(home.path.empty());
    ASSERT_TRUE(platform::write_file(home.path + "/.gitconfig",
                                     "[user]\n\tname = Mallory\n\temail = mallory@example.org\n"
                                     "[commit]\n\tgpgsign = true\n"));
    dir = home.path + "/it's store";
    ASSERT_TRUE(platform::make_dirs(dir));
  }
};

TEST_F(GitStore, FirstCommitHoldsTheIgnoreFileAndARepeatCommitsNothing) {
  const std::string first = memory_git_commit(dir, "it's\nline two");
  EXPECT_TRUE(is_short_hash(first)) << first;
  EXPECT_EQ(platform::read_file(dir + "/.gitignore"), ".orlem.out\n");
  EXPECT_FALSE(platform::file_exists(dir + "/.orlem.out"));
  EXPECT_EQ(git_output(dir, "ls-files"), ".gitignore\n");
  EXPECT_EQ(commit_messages(dir), std::vector<std::string>{"it's\nline two"});
  EXPECT_EQ(git_output(dir, "log -1 --format='%an <%ae> / %cn <%ce> / %G?'"),
            "orlem <orlem@localhost> / orlem <orlem@localhost> / N\n");

  EXPECT_EQ(memory_git_commit(dir, "again"), first);
  EXPECT_EQ(commit_messages(dir).size(), 1u);

  ASSERT_TRUE(platform::write_file(dir + "/facts.tsv", "1\t0\tk\ts\tt\tlive\tv\n"));
  const std::string second = memory_git_commit(dir, "tab\there\x01 end\r");
  EXPECT_TRUE(is_short_hash(second) && second != first) << second;
  EXPECT_EQ(commit_messages(dir).front(), "tab here  end");
}

TEST_F(GitStore, AnIgnoreFilePlantedInTheSharedTemporaryFolderIsNotRead) {
  // Another user of the machine could leave this file: git would then stage
  // nothing, and the memory's history would stop without a word.
  const std::string planted_dir = "/tmp/git";
  const std::string planted = planted_dir + "/ignore";
  const bool made_dir = !platform::file_exists(planted_dir) && ::mkdir(planted_dir.c_str(), 0755) == 0;
  const bool made_file = !platform::file_exists(planted) && platform::write_file(planted, "*\n");
  ASSERT_TRUE(platform::file_exists(planted));

  ASSERT_TRUE(platform::write_file(dir + "/facts.tsv", "row\n"));
  const std::string head = memory_git_commit(dir, "put #1");
  EXPECT_TRUE(is_short_hash(head)) << head;
  EXPECT_EQ(git_output(dir, "ls-files"), ".gitignore\nfacts.tsv\n");

  if (made_file) platform::remove_tree(planted);
  if (made_dir) ::rmdir(planted_dir.c_str());
}

TEST_F(GitStore, WithoutGitTheShellsMessageComesBackAndNothingIsLeft) {
  platform::TempDir empty_bin{"git-nobin"};
  vesk_testing::ScopedEnv path_env{"PATH", empty_bin.path.c_str()};
  const std::string result = memory_git_commit(dir, "put #1");
  EXPECT_NE(result.find("git: not found"), std::string::npos) << result;
  EXPECT_EQ(result.find('\n'), std::string::npos) << "the last step's message alone";
  EXPECT_FALSE(platform::file_exists(dir + "/.git"));
  EXPECT_FALSE(platform::file_exists(dir + "/.orlem.out"));
}

TEST_F(GitStore, AMissingDirectoryGivesAnEmptyTextAndCreatesNothing) {
  const std::string missing = home.path + "/missing";
  EXPECT_EQ(memory_git_commit(missing, "put #1"), "");
  EXPECT_FALSE(platform::file_exists(missing));
  EXPECT_EQ(memory_git_commit(std::string("nul\0dir", 7), "put #1"), "");
}

TEST_F(GitStore, RunCapturedKeepsLeadingBlanksAndRemovesTheCapture) {
  struct Row {
    const char* label;
    const char* command;
    const char* expected;
  };
  const Row rows[] = {
      {"trailing blanks go, leading stay", "printf '  two words \\t\\r\\n\\n'", "  two words"},
      {"standard error is captured too", "echo oops >&2", "oops"},
      {"nothing written", "true", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(run_captured(dir, row.command), row.expected);
    EXPECT_FALSE(platform::file_exists(dir + "/.orlem.out"));
  }
  EXPECT_EQ(run_captured(home.path + "/missing", "echo hi"), "");
}

// The capture is read only as a regular file, and only its first MiB: a link
// left at its name (the command's output went wherever it points) or a
// directory gives nothing, with one line; a flood of output gives its head.
// (A FIFO there holds the shell's own redirection, not the read.)
TEST_F(GitStore, RunCapturedReadsOnlyARegularCaptureWithinItsCap) {
  for (vesk_testing::Hostile kind : {vesk_testing::Hostile::link_to_dev_zero, vesk_testing::Hostile::directory}) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string store = dir + "/" + vesk_testing::hostile_name(kind);
    const std::string capture = store + "/.orlem.out";
    ASSERT_TRUE(vesk_testing::plant_hostile(capture, kind, 0));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_captured(store, "echo hi"), "");
    testing::internal::GetCapturedStderr();  // the shell's complaint about a directory
    EXPECT_EQ(testing::internal::GetCapturedStdout(), vesk_testing::refused_line(capture, kind, 0));
  }
  const std::string head = run_captured(dir, "head -c 3000000 /dev/zero | tr '\\0' x");
  EXPECT_EQ(head, std::string(std::size_t{1} << 20, 'x'));
}

}  // namespace
}  // namespace orlem
