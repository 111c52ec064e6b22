#include "orlem/store/memory_git.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orlem/store/facts.h"
#include "orlem/store/store_test_support.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "testing/file_size_limit.h"
#include "testing/git_history.h"
#include "testing/hostile_file.h"
#include "testing/sparse_file.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"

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
  const std::string first = memory_git_commit(dir, "it's\nline two").head;
  EXPECT_TRUE(is_short_hash(first)) << first;
  EXPECT_EQ(platform::read_file(dir + "/.gitignore"), ".orlem.out\n");
  EXPECT_FALSE(platform::file_exists(dir + "/.orlem.out"));
  EXPECT_EQ(git_output(dir, "ls-files"), ".gitignore\n");
  EXPECT_EQ(commit_messages(dir), std::vector<std::string>{"it's\nline two"});
  EXPECT_EQ(git_output(dir, "log -1 --format='%an <%ae> / %cn <%ce> / %G?'"),
            "orlem <orlem@localhost> / orlem <orlem@localhost> / N\n");

  EXPECT_EQ(memory_git_commit(dir, "again").head, first);
  EXPECT_EQ(commit_messages(dir).size(), 1u);

  ASSERT_TRUE(platform::write_file(dir + "/facts.tsv", "1\t0\tk\ts\tt\tlive\tv\n"));
  const std::string second = memory_git_commit(dir, "tab\there\x01 end\r").head;
  EXPECT_TRUE(is_short_hash(second) && second != first) << second;
  EXPECT_EQ(commit_messages(dir).front(), "tab here  end");
}

// No file the store writes is larger than its facts table's cap: a larger one
// (3 GiB here, which git would read and compress for most of a minute) is left
// out of staging with one log line, its name taken literally; one of exactly
// the cap and one whose name the other's would match as a pattern are staged.
TEST_F(GitStore, FilesLargerThanTheStoreWritesAreLeftOutWithOneLineEach) {
  const off_t cap = static_cast<off_t>(kMaxFactsFileBytes);
  ASSERT_TRUE(platform::make_dirs(dir + "/sub"));
  ASSERT_TRUE(platform::write_file(dir + "/facts.tsv", "row\n"));
  ASSERT_TRUE(vesk_testing::write_sparse_file(dir + "/huge *.bin", "", vesk_testing::kThreeGiB, ""));
  ASSERT_TRUE(platform::write_file(dir + "/huge x.bin", "small\n"));
  ASSERT_TRUE(vesk_testing::write_sparse_file(dir + "/sub/over.bin", "", cap + 1, ""));
  ASSERT_TRUE(vesk_testing::write_sparse_file(dir + "/sub/cap.bin", "", cap, ""));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(is_short_hash(memory_git_commit(dir, "put #1").head));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "memory commit leaves out " + dir + "/huge *.bin: larger than 64 MiB\n" +
                "memory commit leaves out " + dir + "/sub/over.bin: larger than 64 MiB\n");
  EXPECT_EQ(git_output(dir, "ls-files"), ".gitignore\nfacts.tsv\nhuge x.bin\nsub/cap.bin\n");
}

// A commit that git cannot make is never given as made: the head it gives is
// the older one, and one line tells git's reason (the lock file's name, for
// the owner to remove it; a full disk), or how git ended when it said
// nothing. A stale index.lock and a full disk stop the staging; a stale lock
// of the branch lets the staging and the commit's objects through and stops
// only the move of the head; a git that exits with the status of a SIGKILL
// (a wrapper's, here) is told as every such status is. A call with nothing
// to commit makes none and tells nothing.
TEST_F(GitStore, ACommitGitCannotMakeIsNotMadeAndIsToldOnce) {
  const MemoryCommit first = memory_git_commit(dir, "put #1");
  ASSERT_TRUE(first.made) << first.head;
  testing::internal::CaptureStdout();
  const MemoryCommit unchanged = memory_git_commit(dir, "again");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(unchanged.made);
  EXPECT_EQ(unchanged.head, first.head);

  std::string branch = git_output(dir, "symbolic-ref -q HEAD");
  ASSERT_TRUE(branch.starts_with("refs/heads/")) << branch;
  branch.pop_back();
  platform::TempDir bin{"git-killed"};
  const std::string real = platform::run_shell("command -v git").output;
  ASSERT_TRUE(platform::write_file(bin.path + "/git",
                                   "#!/bin/sh\nfor a do [ \"$a\" = commit ] && exit 137; done\nexec " +
                                       platform::shell_quote(real.substr(0, real.find('\n'))).value() + " \"$@\"\n",
                                   0755));
  const std::string killed_path = bin.path + ":" + platform::env_nonempty("PATH").value_or("/usr/bin:/bin");
  const struct {
    const char* label;
    std::string lock;  // planted before the call, removed after it
    bool full_disk;
    std::string reason;  // how git's reason starts
    std::string path;    // the call's PATH, "" this process's
  } rows[] = {
      {"a stale index.lock", dir + "/.git/index.lock", false,
       "fatal: Unable to create '" + dir + "/.git/index.lock': File exists.", ""},
      {"a stale lock of the branch", dir + "/.git/" + branch + ".lock", false,
       "fatal: cannot lock ref 'HEAD': Unable to create '" + dir + "/.git/" + branch + ".lock': File exists.", ""},
      {"a commit that exits with 137, saying nothing", "", false, "git ended with status 137 (as SIGKILL)\n",
       killed_path},
      {"a full disk: git cannot write its index", "", true, "", ""},
  };
  for (std::size_t at = 0; at < std::size(rows); ++at) {
    const auto& row = rows[at];
    SCOPED_TRACE(row.label);
    if (!row.lock.empty()) {
      ASSERT_TRUE(platform::write_file(row.lock, ""));
    }
    std::optional<vesk_testing::ScopedEnv> path_env;
    if (!row.path.empty()) path_env.emplace("PATH", row.path.c_str());
    ASSERT_TRUE(platform::write_file(dir + "/facts.tsv", "row " + std::to_string(at) + "\n"));
    const auto call = [this] {
      const MemoryCommit commit = memory_git_commit(dir, "put #2");
      return std::string(commit.made ? "made " : "not made ") + commit.head;
    };
    vesk_testing::LimitedRun run;
    if (row.full_disk) {
      run = vesk_testing::under_file_size_limit(100, call);
      ASSERT_TRUE(run.ended);
    } else {
      testing::internal::CaptureStdout();
      run.result = call();
      run.out = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(run.result, "not made " + first.head);
    const std::string told = "memory commit failed in " + dir + ": " + row.reason;
    EXPECT_TRUE(run.out.starts_with(told)) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    EXPECT_LE(run.out.size(), told.size() + 300);
    EXPECT_EQ(commit_messages(dir), std::vector<std::string>{"put #1"});
    if (!row.lock.empty()) {
      ASSERT_TRUE(platform::remove_tree(row.lock));
    }
  }

  // Once the disk has room and the locks are gone, the change is committed.
  ASSERT_TRUE(platform::remove_tree(dir + "/.git/index.lock"));  // a killed git leaves its own
  const MemoryCommit later = memory_git_commit(dir, "put #2");
  EXPECT_TRUE(later.made);
  EXPECT_EQ(commit_messages(dir), (std::vector<std::string>{"put #2", "put #1"}));
}

// A fault that every commit meets until it is mended is told once in the run:
// a lock file in git's way once by its path, also after commits were made
// meanwhile, so another lock, or the same lock in another store, has a line
// of its own; a file left out for its size once by its path. The commits it
// fails are never claimed, and the next commit that is made holds their
// changes.
TEST_F(GitStore, AFaultEveryCommitMeetsIsToldOncePerPath) {
  ASSERT_TRUE(memory_git_commit(dir, "put #1").made);
  const std::string other = home.path + "/other store";
  ASSERT_TRUE(platform::make_dirs(other));
  ASSERT_TRUE(memory_git_commit(other, "put #1").made);
  std::string branch = git_output(dir, "symbolic-ref -q HEAD");
  ASSERT_TRUE(branch.starts_with("refs/heads/")) << branch;
  branch.pop_back();
  const std::string index_lock = dir + "/.git/index.lock";
  const std::string branch_lock = dir + "/.git/" + branch + ".lock";
  const std::string big = dir + "/big.bin";
  const auto failed = [](const std::string& store, const std::string& lock) {
    return "memory commit failed in " + store + ": fatal: Unable to create '" + lock + "': File exists.";
  };
  const struct {
    const char* label;
    std::string store;
    std::vector<std::string> planted, removed;  // before the commits
    int commits;
    bool made;           // the last commit's
    std::string told;    // how the one line starts, "" for none
  } rows[] = {
      {"a stale index.lock: the first commit tells it", dir, {index_lock}, {}, 1, false, failed(dir, index_lock)},
      {"the same lock at later commits", dir, {}, {}, 3, false, ""},
      {"a stale lock of the branch has its own line", dir, {branch_lock}, {index_lock}, 2, false,
       "memory commit failed in " + dir + ": fatal: cannot lock ref 'HEAD': Unable to create '" + branch_lock +
           "': File exists."},
      {"once the locks are gone, the commit is made", dir, {}, {branch_lock}, 1, true, ""},
      {"the index.lock back again: told already", dir, {index_lock}, {}, 2, false, ""},
      {"the same lock in another store", other, {other + "/.git/index.lock"}, {}, 2, false,
       failed(other, other + "/.git/index.lock")},
      {"a file too large to commit: told at the first commit", dir, {big}, {index_lock}, 1, true,
       "memory commit leaves out " + big + ": larger than 64 MiB"},
      {"and left out quietly after", dir, {}, {}, 2, true, ""},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    for (const std::string& path : row.removed) ASSERT_TRUE(platform::remove_tree(path));
    for (const std::string& path : row.planted) {
      if (path == big) {
        ASSERT_TRUE(vesk_testing::write_sparse_file(path, "", static_cast<off_t>(kMaxFactsFileBytes) + 1, ""));
      } else {
        ASSERT_TRUE(platform::write_file(path, ""));
      }
    }
    testing::internal::CaptureStdout();
    MemoryCommit commit;
    for (int k = 0; k < row.commits; ++k) {
      ASSERT_TRUE(platform::write_file(row.store + "/facts.tsv", "row " + std::to_string(++n) + "\n"));
      commit = memory_git_commit(row.store, "put #" + std::to_string(n));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(commit.made, row.made);
    if (row.told.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_TRUE(out.starts_with(row.told)) << out;
      EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    }
  }
  EXPECT_EQ(commit_messages(dir), (std::vector<std::string>{"put #14", "put #13", "put #12", "put #7", "put #1"}));
  EXPECT_EQ(git_output(dir, "show HEAD:facts.tsv"), "row 14\n");
  EXPECT_EQ(git_output(dir, "ls-files"), ".gitignore\nfacts.tsv\n");
}

// A writer killed in the middle of an atomic rewrite leaves its temporary file:
// it is nobody's file and never enters the history. Names that only look
// alike are staged.
TEST_F(GitStore, TheTemporaryFilesOfAtomicRewritesAreNeverStaged) {
  ASSERT_TRUE(platform::make_dirs(dir + "/tmap"));
  for (const char* name : {"facts.tsv", ".facts.tsv.tmp-4242-1", "tmap/.tmap.tsv.tmp-77-3", "notes.tmp-1-1",
                           ".notes.tmp-1-", "tmap/tmap.tsv"}) {
    ASSERT_TRUE(platform::write_file(dir + "/" + name, "row\n")) << name;
  }
  EXPECT_TRUE(memory_git_commit(dir, "put #1").made);
  EXPECT_EQ(git_output(dir, "ls-files"), ".gitignore\n.notes.tmp-1-\nfacts.tsv\nnotes.tmp-1-1\ntmap/tmap.tsv\n");
}

// skills/ is a repository of its own, which the store's commit leaves out
// whole (a pathspec inside it would fail the whole staging), and the skills
// repository leaves out its own oversized file when it commits.
TEST_F(GitStore, EachRepositoryLeavesOutItsOwnOversizedFiles) {
  const std::string skills = dir + "/skills";
  ASSERT_TRUE(platform::make_dirs(skills));
  ASSERT_TRUE(platform::write_file(skills + "/facts.tsv", "skill\n"));
  ASSERT_TRUE(memory_git_commit(skills, "skill a").made);
  const std::string big = skills + "/big.bin";
  ASSERT_TRUE(vesk_testing::write_sparse_file(big, "", kMaxFactsFileBytes + 1, ""));
  ASSERT_TRUE(platform::write_file(dir + "/facts.tsv", "row\n"));

  testing::internal::CaptureStdout();
  const MemoryCommit store = memory_git_commit(dir, "dream: 0 changes");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(store.made) << store.head;
  EXPECT_EQ(git_output(dir, "ls-files"), ".gitignore\nfacts.tsv\n");

  ASSERT_TRUE(platform::write_file(skills + "/facts.tsv", "skill\nskill two\n"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(memory_git_commit(skills, "skill b").made);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "memory commit leaves out " + big + ": larger than 64 MiB\n");
  EXPECT_EQ(git_output(skills, "ls-files"), ".gitignore\nfacts.tsv\n");
}

// git takes a folder for an inner repository only when it can read its .git;
// into any other it walks as into a plain folder and stages all it holds,
// whatever the size. A folder that holds a .git of any kind, at any depth, is
// left out of the store's commit whole: nothing in it, its file over 64 MiB
// least of all, enters the store's history, and the rest is committed.
TEST_F(GitStore, AFolderHoldingAGitOfAnyKindIsNeverStaged) {
  const std::string other = home.path + "/other";
  ASSERT_TRUE(platform::make_dirs(other));
  git_output(other, "init -q");
  const struct {
    const char* label;
    std::function<void(const std::string& folder)> plant;
  } layouts[] = {
      {"what a failed init on a full disk left",
       [](const std::string& folder) {
         ASSERT_TRUE(vesk_testing::under_file_size_limit(100, [&folder] {
                       return memory_git_commit(folder, "skill a").head;
                     }).ended);
         ASSERT_TRUE(platform::is_directory(folder + "/.git"));
         ASSERT_FALSE(platform::file_exists(folder + "/.git/HEAD"));
       }},
      {"an empty .git folder", [](const std::string& folder) { ASSERT_TRUE(platform::make_dirs(folder + "/.git")); }},
      {"a .git without HEAD",
       [](const std::string& folder) {
         git_output(folder, "init -q");
         ASSERT_TRUE(platform::remove_tree(folder + "/.git/HEAD"));
       }},
      {"a file named .git",
       [](const std::string& folder) { ASSERT_TRUE(platform::write_file(folder + "/.git", "x\n")); }},
      {"a .git file naming no repository",
       [](const std::string& folder) { ASSERT_TRUE(platform::write_file(folder + "/.git", "gitdir: /nowhere\n")); }},
      {"a .git link leading nowhere",
       [](const std::string& folder) { ASSERT_EQ(::symlink("/nowhere", (folder + "/.git").c_str()), 0); }},
      {"a .git link to a repository",
       [&other](const std::string& folder) {
         ASSERT_EQ(::symlink((other + "/.git").c_str(), (folder + "/.git").c_str()), 0);
       }},
      {"a repository of its own",
       [](const std::string& folder) { ASSERT_TRUE(memory_git_commit(folder, "skill a").made); }},
  };
  // One store holds every layout, each in a folder of its own, at the top
  // and deep down by turns.
  const std::string store = home.path + "/store";
  ASSERT_TRUE(platform::make_dirs(store + "/a"));
  ASSERT_TRUE(platform::write_file(store + "/a/notes.txt", "kept\n"));
  ASSERT_TRUE(platform::write_file(store + "/facts.tsv", "row\n"));
  for (std::size_t at = 0; at < std::size(layouts); ++at) {
    SCOPED_TRACE(layouts[at].label);
    const std::string folder = store + (at % 2 == 0 ? "/skills" : "/a/b/c") + std::to_string(at);
    ASSERT_TRUE(platform::make_dirs(folder));
    ASSERT_TRUE(platform::write_file(folder + "/facts.tsv", "skill\n"));
    layouts[at].plant(folder);
    ASSERT_TRUE(vesk_testing::write_sparse_file(folder + "/big.bin", "", kMaxFactsFileBytes + 1, ""));
  }

  testing::internal::CaptureStdout();
  const MemoryCommit commit = memory_git_commit(store, "put #1");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(commit.made) << commit.head;
  EXPECT_EQ(git_output(store, "ls-tree -r --name-only HEAD"), ".gitignore\na/notes.txt\nfacts.tsv\n");
  EXPECT_EQ(git_output(store, "ls-files"), ".gitignore\na/notes.txt\nfacts.tsv\n");
}

// git's own upkeep is no part of a commit: a store past its threshold (a low
// one in the store's own settings) keeps its loose objects through a commit.
// It is a run of its own, and once a look has given its end the objects are
// packed and no process of git's is left, not even one that went off into a
// session of its own (the calls run in a child that every orphan below it
// comes back to, so none can go unseen).
TEST_F(GitStore, GitsOwnUpkeepEndsWithTheCall) {
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(dir));
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(RLIM_INFINITY, [this] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return std::string("no subreaper");
    const auto state = [this] {
      std::string found = " " + store_test::objects_of(dir);
      if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) found += ", git's work runs on";
      return found;
    };
    if (!platform::write_file(dir + "/facts.tsv", "row\n")) return std::string("no facts");
    std::string found = memory_git_commit(dir, "put #1").made ? "commit made:" : "commit not made:";
    found += state();
    found += store_test::upkeep_to_its_end(dir, 120).end == UpkeepEnd::done ? "; upkeep done:" : "; upkeep not done:";
    return found + state();
  });
  ASSERT_TRUE(run.ended) << run.out;
  EXPECT_EQ(run.result, "commit made: 0 packs, loose; upkeep done: 1 packs, none loose");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(commit_messages(dir).front(), "put #1");
}

// git's messages and output are read by machine: it keeps the C locale
// whatever the agent's is.
TEST_F(GitStore, GitRunsInTheCLocale) {
  platform::TempDir bin{"git-bin"};
  const std::string log = bin.path + "/locale.log";
  const std::string real = platform::run_shell("command -v git").output;
  ASSERT_TRUE(platform::write_file(bin.path + "/git",
                                   "#!/bin/sh\nenv | grep -E '^(LANG|LC_)' >> " + platform::shell_quote(log).value() +
                                       "\nexec " + platform::shell_quote(real.substr(0, real.find('\n'))).value() +
                                       " \"$@\"\n",
                                   0755));
  vesk_testing::ScopedEnv path_env{"PATH", (bin.path + ":/usr/bin:/bin").c_str()};
  vesk_testing::ScopedEnv lang{"LANG", "C.UTF-8"};
  vesk_testing::ScopedEnv all{"LC_ALL", "C.UTF-8"};
  vesk_testing::ScopedEnv messages{"LC_MESSAGES", "C.UTF-8"};
  EXPECT_TRUE(is_short_hash(memory_git_commit(dir, "put #1").head));
  const std::string seen = platform::read_file(log).value_or("");
  ASSERT_FALSE(seen.empty());
  for (std::size_t at = 0; at < seen.size(); at = seen.find('\n', at) + 1) {
    EXPECT_EQ(seen.substr(at, seen.find('\n', at) - at), "LANG=C");
  }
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
  const std::string head = memory_git_commit(dir, "put #1").head;
  EXPECT_TRUE(is_short_hash(head)) << head;
  EXPECT_EQ(git_output(dir, "ls-files"), ".gitignore\nfacts.tsv\n");

  if (made_file) platform::remove_tree(planted);
  if (made_dir) ::rmdir(planted_dir.c_str());
}

TEST_F(GitStore, WithoutGitTheShellsMessageComesBackAndNothingIsLeft) {
  platform::TempDir empty_bin{"git-nobin"};
  vesk_testing::ScopedEnv path_env{"PATH", empty_bin.path.c_str()};
  const std::string result = memory_git_commit(dir, "put #1").head;
  EXPECT_NE(result.find("git: not found"), std::string::npos) << result;
  EXPECT_EQ(result.find('\n'), std::string::npos) << "the last step's message alone";
  EXPECT_FALSE(platform::file_exists(dir + "/.git"));
  EXPECT_FALSE(platform::file_exists(dir + "/.orlem.out"));
}

TEST_F(GitStore, AMissingDirectoryGivesAnEmptyTextAndCreatesNothing) {
  const std::string missing = home.path + "/missing";
  EXPECT_EQ(memory_git_commit(missing, "put #1").head, "");
  EXPECT_FALSE(platform::file_exists(missing));
  EXPECT_EQ(memory_git_commit(std::string("nul\0dir", 7), "put #1").head, "");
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

// The output comes through a pipe: whatever stands at the old capture name (a
// FIFO that nobody writes to, a link, a folder) is neither opened, written
// through nor removed, and a flood of output gives its first MiB.
TEST_F(GitStore, RunCapturedNeverTouchesWhatStandsAtTheCaptureName) {
  for (vesk_testing::Hostile kind :
       {vesk_testing::Hostile::fifo, vesk_testing::Hostile::link_to_dev_zero, vesk_testing::Hostile::directory}) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string store = dir + "/" + vesk_testing::hostile_name(kind);
    const std::string capture = store + "/.orlem.out";
    ASSERT_TRUE(vesk_testing::plant_hostile(capture, kind, 0));
    EXPECT_EQ(run_captured(store, "echo hi"), "hi");
    EXPECT_TRUE(vesk_testing::still_hostile(capture, kind, 0));
  }
  const std::string kept = home.path + "/kept";
  ASSERT_TRUE(platform::write_file(kept, "kept"));
  ASSERT_EQ(::symlink(kept.c_str(), (dir + "/.orlem.out").c_str()), 0);
  EXPECT_TRUE(is_short_hash(memory_git_commit(dir, "put #1").head));
  EXPECT_EQ(platform::read_file(kept), "kept");
  EXPECT_EQ(commit_messages(dir), std::vector<std::string>{"put #1"});

  const std::string head = run_captured(dir, "head -c 3000000 /dev/zero | tr '\\0' x");
  EXPECT_EQ(head, std::string(std::size_t{1} << 20, 'x'));
}

// Hostile settings around fresh stores: a hooks folder (also a template
// folder) and a file monitor that leave a mark when git runs them, and another
// repository that no commit may reach.
struct Hostile {
  platform::TempDir base{"githostile"};
  std::string mark = base.path + "/ran";
  std::string hooks = base.path + "/hooks";
  std::string monitor = base.path + "/monitor";
  std::string other = base.path + "/other";
  int stores = 0;

  Hostile() {
    const std::string touch = "#!/bin/sh\ntouch " + platform::shell_quote(mark).value_or("''") + "\n";
    platform::make_dirs(hooks + "/hooks", 0700);
    for (const char* hook : {"pre-commit", "commit-msg", "post-commit", "post-checkout", "pre-auto-gc"}) {
      platform::write_file(hooks + "/" + hook, touch, 0755);
      platform::write_file(hooks + "/hooks/" + hook, touch, 0755);
    }
    platform::write_file(monitor, touch, 0755);
    platform::make_dirs(other, 0700);
    git_output(other, "init -q");
    git_output(other, "-c user.name=t -c user.email=t@t commit -q --allow-empty -m first");
  }

  // What the first commit of a fresh store did under the variables: whether
  // it made its commit there, and whether anything ran.
  std::string commit_under(const std::vector<std::pair<std::string, std::string>>& variables) {
    const std::string store = base.path + "/store" + std::to_string(++stores);
    platform::make_dirs(store, 0700);
    platform::write_file(store + "/facts.tsv", "row\n");
    for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
    const std::string head = memory_git_commit(store, "put #1").head;
    for (const auto& [name, value] : variables) ::unsetenv(name.c_str());
    std::string found = is_short_hash(head) ? "a hash" : "no hash: " + head;
    for (const std::string& message : commit_messages(store)) found += ", store: " + message;
    if (platform::file_exists(mark)) found += ", something ran";
    platform::remove_tree(mark);
    return found;
  }

  // The other repository as it was made: one empty commit, nothing staged.
  std::string other_state() {
    return std::to_string(commit_messages(other).size()) + " commit, files: [" + git_output(other, "ls-files") + "]";
  }
};

using Variables = std::vector<std::pair<std::string, std::string>>;

// git takes nothing from the agent's environment: neither settings that run
// the user's programs (a hooks folder, a file monitor) nor a repository, work
// tree or index elsewhere. As root and as an ordinary user.
TEST(GitIsolation, HostileVariablesRunNothingAndCommitIntoTheStoreOnly) {
  const struct {
    const char* label;
    std::function<Variables(const Hostile&)> variables;
  } rows[] = {
      {"GIT_CONFIG_COUNT",
       [](const Hostile& h) {
         return Variables{{"GIT_CONFIG_COUNT", "2"},          {"GIT_CONFIG_KEY_0", "core.hooksPath"},
                          {"GIT_CONFIG_VALUE_0", h.hooks},    {"GIT_CONFIG_KEY_1", "core.fsmonitor"},
                          {"GIT_CONFIG_VALUE_1", h.monitor}};
       }},
      {"GIT_CONFIG_PARAMETERS",
       [](const Hostile& h) {
         return Variables{
             {"GIT_CONFIG_PARAMETERS", "'core.hooksPath'='" + h.hooks + "' 'core.fsmonitor'='" + h.monitor + "'"}};
       }},
      {"GIT_DIR", [](const Hostile& h) { return Variables{{"GIT_DIR", h.other + "/.git"}}; }},
      {"GIT_WORK_TREE", [](const Hostile& h) { return Variables{{"GIT_WORK_TREE", h.other}}; }},
      {"GIT_INDEX_FILE", [](const Hostile& h) { return Variables{{"GIT_INDEX_FILE", h.other + "/.git/index"}}; }},
      {"GIT_TEMPLATE_DIR", [](const Hostile& h) { return Variables{{"GIT_TEMPLATE_DIR", h.hooks}}; }},
  };
  std::string expected;
  for (const auto& row : rows) expected += std::string(row.label) + ": a hash, store: put #1\n";
  expected += "the other repository: 1 commit, files: []";
  const auto work = [&rows] {
    Hostile scene;
    std::string found;
    for (const auto& row : rows) {
      found += std::string(row.label) + ": " + scene.commit_under(row.variables(scene)) + "\n";
    }
    return found + "the other repository: " + scene.other_state();
  };
  for (const vesk_testing::RoadResult& road : vesk_testing::on_every_road(work)) {
    EXPECT_EQ(road.result, expected) << road.road;
  }
}

// The store's own repository cannot run anything either: a hook in its .git
// and a file monitor in its configuration are passed over.
TEST(GitIsolation, TheStoresOwnHooksAndMonitorNeverRun) {
  Hostile scene;
  ASSERT_EQ(scene.commit_under({}), "a hash, store: put #1");
  const std::string store = scene.base.path + "/store1";
  ASSERT_TRUE(platform::write_file(store + "/.git/hooks/pre-commit", platform::read_file(scene.monitor).value_or(""),
                                   0755));
  git_output(store, "config core.fsmonitor " + platform::shell_quote(scene.monitor).value_or(""));
  ASSERT_TRUE(platform::write_file(store + "/facts.tsv", "row\nrow two\n"));
  EXPECT_TRUE(is_short_hash(memory_git_commit(store, "second").head));
  EXPECT_EQ(commit_messages(store), (std::vector<std::string>{"second", "put #1"}));
  EXPECT_FALSE(platform::file_exists(scene.mark));
}

// git runs only in the folder it is given, never in a link's target: a store
// or skills folder that is a link, a skills folder of a linked store, and a
// .git that names a repository elsewhere all leave every folder as it was.
TEST(GitIsolation, NothingIsVersionedThroughALink) {
  const auto work = [] {
    platform::TempDir base("gitlinks");
    const std::string target = base.path + "/target";
    const std::string other = base.path + "/other";
    platform::make_dirs(target + "/skills", 0700);
    platform::write_file(target + "/project.txt", "the user's own\n");
    platform::write_file(target + "/skills/notes.txt", "the user's own\n");
    platform::make_dirs(other, 0700);
    git_output(other, "init -q");
    git_output(other, "-c user.name=t -c user.email=t@t commit -q --allow-empty -m first");
    const auto linked = [&](const std::string& link) {
      platform::make_dirs(link.substr(0, link.rfind('/')), 0700);
      ::symlink(target.c_str(), link.c_str());
      return link;
    };
    const auto with_dot_git = [&](const std::string& store, const std::string& dot_git) {
      platform::make_dirs(store, 0700);
      platform::write_file(store + "/facts.tsv", "row\n");
      if (dot_git.starts_with("gitdir: ")) {
        platform::write_file(store + "/.git", dot_git);
      } else {
        ::symlink(dot_git.c_str(), (store + "/.git").c_str());
      }
      return store;
    };
    const struct {
      const char* label;
      std::string dir;
    } rows[] = {
        {"a store folder that is a link", linked(base.path + "/a/orlem")},
        {"a skills folder in a linked store", linked(base.path + "/b/orlem") + "/skills"},
        {"a skills folder that is a link", linked(base.path + "/c/orlem/skills")},
        {"a .git that links to another repository", with_dot_git(base.path + "/d", other + "/.git")},
        {"a .git file that names another repository", with_dot_git(base.path + "/e", "gitdir: " + other + "/.git\n")},
    };
    std::string found;
    for (const auto& row : rows) {
      found += std::string(row.label) + ": [" + memory_git_commit(row.dir, "put #1").head + "]";
      found += platform::file_exists(target + "/.git") || platform::file_exists(target + "/skills/.git")
                   ? " git ran in the target"
                   : "";
      found += " other: " + std::to_string(commit_messages(other).size()) + "\n";
    }
    return found;
  };
  const std::string expected =
      "a store folder that is a link: [] other: 1\n"
      "a skills folder in a linked store: [] other: 1\n"
      "a skills folder that is a link: [] other: 1\n"
      "a .git that links to another repository: [] other: 1\n"
      "a .git file that names another repository: [] other: 1\n";
  testing::internal::CaptureStdout();
  const std::vector<vesk_testing::RoadResult> roads = vesk_testing::on_every_road(work);
  testing::internal::GetCapturedStdout();  // the skipped commits' lines
  for (const vesk_testing::RoadResult& road : roads) EXPECT_EQ(road.result, expected) << road.road;
}

}  // namespace
}  // namespace orlem
