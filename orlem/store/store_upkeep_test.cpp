#include "orlem/store/store_upkeep.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orlem/store/memory_dir.h"
#include "orlem/store/memory_git.h"
#include "orlem/store/store_test_support.h"
#include "platform/clock.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/wait_stop.h"
#include "testing/file_size_limit.h"
#include "testing/git_history.h"
#include "testing/process_tree.h"

namespace orlem {
namespace {

constexpr int64_t kDay = 86400;
int64_t wall_seconds = 0;
int64_t seam_wall_nanos() { return wall_seconds * 1'000'000'000LL; }
double seam_mono() { return 0; }
void seam_sleep(double) {}
constexpr platform::ClockSeam kSeam = {seam_mono, seam_wall_nanos, seam_sleep};

// The test's clock starts at the real time, which git's own prune of old
// temporary files goes by: what the test plants a few days back is far
// younger than the two weeks git waits.
struct StoreUpkeep : ::testing::Test {
  store_test::FreshHome fresh;
  std::string store;
  int64_t today = 0;
  void SetUp() override {
    today = platform::wall_unix_seconds();
    wall_seconds = today;
    platform::set_clock_seam(&kSeam);
    ASSERT_TRUE(fresh.ready);
    store = memory_dir("Nevo");
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }
  std::string pack_folder() const { return store + "/.git/objects/pack"; }
};

// Sets what the file or link itself says of its last change.
bool changed_at(const std::string& path, int64_t at_s) {
  const struct timespec times[2] = {{at_s, 0}, {at_s, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names of git's temporary pack files in the folder, and of links there.
std::string pack_temps(const std::string& folder) {
  std::string found;
  for (const std::string& name : platform::list_directory_sorted(folder).value_or(std::vector<std::string>{})) {
    if (name.starts_with("tmp_")) found += (found.empty() ? "" : " ") + name;
  }
  return found;
}

// No child of this process runs, nor any orphan of theirs (the caller is a
// subreaper).
bool nothing_runs_below() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// The upkeep runs once a day within the limit it is given (the test's own
// here), on the store and then its skills repository, each past its
// threshold (a low one in its own settings). One its limit cuts is told in
// one line and then left alone: a commit after it, on a store still due, runs
// none, nor does a second call that day. The next day's upkeep packs both,
// and only once: a commit that makes the store due again and that day's
// second call leave it due. Before each upkeep, done or cut, git's temporary
// pack files more than a day old are removed: regular files only, never a
// link of that name. Every commit is kept, and no process of git's is left
// after any call (the calls run in a child that every orphan below it comes
// back to).
TEST_F(StoreUpkeep, TheUpkeepRunsOnceADayAndACutOneWaitsForTheNextDay) {
  const std::string cut = "memory upkeep of " + store +
                          " cut by its time limit: the history stays whole, and the next day's upkeep tries again\n";
  const std::string outside = fresh.home.path + "/tmp_pack_outside";
  const std::string pack = pack_folder();
  // Each plants what the upkeep finds, at the step's time.
  const auto plant_old_pack_and_link = [&](int64_t now) {
    return platform::write_file(pack + "/tmp_pack_old", "cut") && changed_at(pack + "/tmp_pack_old", now - 2 * kDay) &&
           platform::write_file(outside, "the user's") && changed_at(outside, now - 2 * kDay) &&
           ::symlink(outside.c_str(), (pack + "/tmp_pack_x").c_str()) == 0 &&
           changed_at(pack + "/tmp_pack_x", now - 2 * kDay);
  };
  const auto plant_old_rev_and_new_idx = [&](int64_t now) {
    return platform::write_file(pack + "/tmp_rev_old", "cut") && changed_at(pack + "/tmp_rev_old", now - 2 * kDay) &&
           platform::write_file(pack + "/tmp_idx_new", "being written") && changed_at(pack + "/tmp_idx_new", now);
  };
  const auto nothing = [](int64_t) { return true; };
  const struct {
    const char* label;
    int64_t day;     // days after today
    double limit_s;  // the upkeep's limit; 0 for a commit
    std::function<bool(int64_t)> plant;
    std::string objects;  // the store's and the skills' after the call
    std::string temps;    // git's temporary pack files left in the store
    std::string told;
  } steps[] = {
      {"an upkeep its limit cuts", 1, 0.001, plant_old_pack_and_link, "0 packs, loose / 0 packs, loose",
       "tmp_pack_x", cut},
      {"a commit on the store still due", 1, 0, nothing, "0 packs, loose / 0 packs, loose", "tmp_pack_x", ""},
      {"a second upkeep that day", 1, kStoreUpkeepLimitS, nothing, "0 packs, loose / 0 packs, loose",
       "tmp_pack_x", ""},
      {"the next day's upkeep", 2, kStoreUpkeepLimitS, plant_old_rev_and_new_idx,
       "1 packs, none loose / 1 packs, none loose", "tmp_idx_new tmp_pack_x", ""},
      {"a commit that makes the store due again", 2, 0, nothing, "1 packs, loose / 1 packs, none loose",
       "tmp_idx_new tmp_pack_x", ""},
      {"a second upkeep that day", 2, kStoreUpkeepLimitS, nothing, "1 packs, loose / 1 packs, none loose",
       "tmp_idx_new tmp_pack_x", ""},
  };
  ASSERT_TRUE(platform::make_dirs(store + "/skills"));
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(store + "/skills"));
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(store));
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(RLIM_INFINITY, [&] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return std::string("no subreaper");
    std::string found;
    for (const auto& step : steps) {
      wall_seconds = today + step.day * kDay;
      if (!step.plant(wall_seconds)) found += "not planted, ";
      if (step.limit_s == 0) {
        if (!store_test::commit_past_upkeep_threshold(store)) found += "no commit, ";
      } else {
        store_upkeep(store, step.limit_s);
      }
      found += store_test::objects_of(store) + " / " + store_test::objects_of(store + "/skills") + "; ";
      found += pack_temps(pack);
      if (!nothing_runs_below()) found += ", git's work runs on";
      found += '\n';
      // Ends what the call said.
      platform::log_line("-- " + std::string(step.label));
    }
    return found;
  });
  ASSERT_TRUE(run.ended) << run.out;
  std::size_t found_at = 0;
  std::size_t out_at = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    const std::size_t found_end = run.result.find('\n', found_at);
    ASSERT_NE(found_end, std::string::npos) << run.result;
    EXPECT_EQ(run.result.substr(found_at, found_end - found_at), step.objects + "; " + step.temps);
    found_at = found_end + 1;
    const std::string end = "-- " + std::string(step.label) + "\n";
    const std::size_t out_end = run.out.find(end, out_at);
    ASSERT_NE(out_end, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(out_at, out_end - out_at), step.told);
    out_at = out_end + end.size();
  }
  EXPECT_EQ(platform::read_file(outside), "the user's");
  EXPECT_EQ(vesk_testing::git_output(store, "fsck -q --no-dangling"), "");
  EXPECT_EQ(vesk_testing::commit_messages(store), (std::vector<std::string>{"notes", "notes", "notes"}));
}

// The upkeep works only in a repository of the store's own. A .git that is a
// file naming another repository, or a link to one, leaves that repository
// as it was, past its threshold, loose and with its temporary pack files,
// and nothing is told.
TEST_F(StoreUpkeep, ARepositoryThatTheStoresDotGitNamesIsLeftAlone) {
  const std::string other = fresh.home.path + "/other";
  ASSERT_TRUE(platform::make_dirs(other));
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(other));
  const std::string old_temp = other + "/.git/objects/pack/tmp_pack_old";
  ASSERT_TRUE(platform::write_file(old_temp, "cut"));
  ASSERT_TRUE(changed_at(old_temp, today - 2 * kDay));
  const struct {
    const char* label;
    bool link;
  } rows[] = {{"a .git file that names another repository", false}, {"a .git link to another repository", true}};
  int stores = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string dir = fresh.home.path + "/store" + std::to_string(++stores);
    ASSERT_TRUE(platform::make_dirs(dir));
    ASSERT_TRUE(platform::write_file(dir + "/facts.tsv", "row\n"));
    if (row.link) {
      ASSERT_EQ(::symlink((other + "/.git").c_str(), (dir + "/.git").c_str()), 0);
    } else {
      ASSERT_TRUE(platform::write_file(dir + "/.git", "gitdir: " + other + "/.git\n"));
    }
    testing::internal::CaptureStdout();
    store_upkeep(dir, kStoreUpkeepLimitS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(store_test::objects_of(other), "0 packs, loose");
    EXPECT_EQ(pack_temps(other + "/.git/objects/pack"), "tmp_pack_old");
  }
}

// An upkeep that git cannot end well (here a corrupt object in the store) is
// told in one line on the day it fails, and again on the next day it fails,
// not at every call between.
TEST_F(StoreUpkeep, AFailedUpkeepIsToldOnceOnEachDayItFails) {
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(store));
  const std::string fan_out = store + "/.git/objects/17";
  const std::vector<std::string> loose = platform::list_directory_sorted(fan_out).value_or(std::vector<std::string>{});
  ASSERT_FALSE(loose.empty());
  const std::string object = fan_out + "/" + loose.front();
  ASSERT_EQ(::chmod(object.c_str(), 0644), 0);
  ASSERT_TRUE(platform::write_file(object, "no object of git's"));
  const std::string failed = "memory upkeep failed in " + store + ": ";
  const std::string again = "; the next day's upkeep tries again\n";
  const struct {
    const char* label;
    int64_t day;  // days after today
    int lines;    // of the failure
  } calls[] = {{"the day's upkeep", 0, 1}, {"a second call that day", 0, 0}, {"the next day's upkeep", 1, 1}};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.label);
    wall_seconds = today + call.day * kDay;
    testing::internal::CaptureStdout();
    store_upkeep(store, kStoreUpkeepLimitS);
    const std::string out = testing::internal::GetCapturedStdout();
    int lines = 0;
    for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
      const std::string line = out.substr(at, out.find('\n', at) + 1 - at);
      EXPECT_TRUE(line.starts_with(failed) && line.ends_with(again)) << line;
      ++lines;
    }
    EXPECT_EQ(lines, call.lines) << out;
  }
  EXPECT_EQ(store_test::objects_of(store), "0 packs, loose");
}

// The fifo the stalled git reads, and the stop asked once a git has opened
// it: its writing end, held open so that git waits on.
std::string stalling_fifo;
int stalled_writer = -1;
bool git_stalls() {
  if (stalled_writer < 0) stalled_writer = ::open(stalling_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  return stalled_writer >= 0;
}

// The agent's stop ends an upkeep within the stop's grace, however much of
// its limit is left, with nothing told and no process of git's left. Here
// git stalls on the store's list of other object folders, a fifo, and the
// stop comes once git has opened it.
TEST_F(StoreUpkeep, AStopEndsTheUpkeepWithNothingOfGitsLeft) {
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(store));
  stalling_fifo = store + "/.git/objects/info/alternates";
  ASSERT_EQ(::mkfifo(stalling_fifo.c_str(), 0600), 0);
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(RLIM_INFINITY, [this] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return std::string("no subreaper");
    platform::set_wait_stop(&git_stalls);
    // A limit far past the test's own: only the stop can end it in time.
    store_upkeep(store, 3 * kStoreUpkeepLimitS);
    std::string found = git_stalls() ? "stopped" : "git never stalled";
    // What the stop killed may still be collected here: ended, not running.
    if (!vesk_testing::none_running(vesk_testing::descendants_of(::getpid()), 5)) found += ", git's work runs on";
    return found;
  });
  ASSERT_TRUE(run.ended) << run.out;
  EXPECT_EQ(run.result, "stopped");
  EXPECT_EQ(run.out, "");
  ASSERT_TRUE(platform::remove_tree(stalling_fifo));
  EXPECT_EQ(store_test::objects_of(store), "0 packs, loose");
}

}  // namespace
}  // namespace orlem
