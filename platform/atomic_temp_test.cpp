#include "platform/atomic_temp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/process_tree.h"

namespace platform {
namespace {

// A process that runs until the test ends it.
struct Running {
  pid_t pid = ::fork();
  Running() {
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~Running() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

TEST(AtomicTemp, TheWriterIsReadFromTheNameAlone) {
  EXPECT_EQ(atomic_temp_stem("facts.tsv"), ".facts.tsv.tmp-" + std::to_string(::getpid()) + "-");
  struct Row {
    const char* name;
    pid_t writer;  // 0: no temporary name
  };
  const Row rows[] = {
      {".facts.tsv.tmp-4242-1", 4242},
      {".a.tmp-7-12345678901234567890", 7},
      {".x.tmp-1.tmp-99-3", 99},  // a name that holds the mark itself
      {"facts.tsv.tmp-4242-1", 0},
      {"..tmp-4242-1", 0},  // no name before the mark
      {".facts.tsv.tmp-4242-", 0},
      {".facts.tsv.tmp--1", 0},
      {".facts.tsv.tmp-0-1", 0},
      {".facts.tsv.tmp-99999999999-1", 0},
      {".facts.tsv.tmp-42a-1", 0},
      {".facts.tsv.tmp-4242-1 ", 0},
      {".facts.tsv.tnp-4242-1", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(atomic_temp_writer(row.name).value_or(0), row.writer);
  }
}

// Only files whose writer no longer runs go, in the folder and the ones below
// it down to the depth; a running process keeps its files, whatever program
// it is; nothing in a .git, behind a link, or of another kind is touched.
TEST(AtomicTemp, OnlyTheFilesOfWritersThatNoLongerRunAreRemoved) {
  const TempDir base("atomic-temp");
  ASSERT_FALSE(base.path.empty());
  const std::string store = base.path + "/store";
  const std::string outside = base.path + "/outside";
  for (const char* folder : {"/store/tmap", "/store/.git", "/store/a/b/c", "/outside"}) {
    ASSERT_TRUE(make_dirs(base.path + folder));
  }
  ASSERT_EQ(::symlink(outside.c_str(), (store + "/linked").c_str()), 0);
  const std::string dead = std::to_string(vesk_testing::ended_process_id());
  const Running other;
  ASSERT_GT(other.pid, 0);
  const std::string running = std::to_string(other.pid);
  const std::string own = std::to_string(::getpid());

  struct Row {
    std::string path;
    bool stays;
  };
  const std::vector<Row> rows = {
      {store + "/.facts.tsv.tmp-" + dead + "-1", false},
      {store + "/.facts.tsv.tmp-" + dead + "-2", false},
      {store + "/tmap/.tmap.tsv.tmp-" + dead + "-7", false},
      {store + "/a/b/.x.tmp-" + dead + "-1", false},
      {store + "/a/b/c/.x.tmp-" + dead + "-1", true},  // below the depth
      {store + "/.facts.tsv.tmp-" + running + "-1", true},
      {store + "/.facts.tsv.tmp-" + own + "-1", true},
      {store + "/facts.tsv.tmp-" + dead + "-1", true},
      {store + "/facts.tsv", true},
      {store + "/.git/.index.tmp-" + dead + "-1", true},
      {outside + "/.facts.tsv.tmp-" + dead + "-1", true},
  };
  for (const Row& row : rows) ASSERT_TRUE(write_file(row.path, "rows\n")) << row.path;
  const std::string folder_named_so = store + "/.dir.tmp-" + dead + "-1";
  ASSERT_TRUE(make_dirs(folder_named_so));
  const std::string link_named_so = store + "/.link.tmp-" + dead + "-1";
  ASSERT_EQ(::symlink((store + "/facts.tsv").c_str(), link_named_so.c_str()), 0);

  remove_dead_atomic_temps(store, 2);
  for (const Row& row : rows) EXPECT_EQ(file_exists(row.path), row.stays) << row.path;
  EXPECT_TRUE(is_directory(folder_named_so));
  EXPECT_TRUE(file_exists(link_named_so));

  // A folder that is a link is passed over as a whole.
  remove_dead_atomic_temps(store + "/linked", 2);
  EXPECT_TRUE(file_exists(outside + "/.facts.tsv.tmp-" + dead + "-1"));
}

}  // namespace
}  // namespace platform
