#include "orlem/store/store_upkeep.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "testing/file_size_limit.h"
#include "testing/git_history.h"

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

// The fifo a stalled git reads, in each repository that has one: git waits on
// the list of other object folders, which it reads before its first object.
struct Stall {
  std::vector<std::string> fifos;
  bool plant(const std::string& repository) {
    const std::string fifo = repository + "/.git/objects/info/alternates";
    fifos.push_back(fifo);
    return platform::make_dirs(repository + "/.git/objects/info") && ::mkfifo(fifo.c_str(), 0600) == 0;
  }
  bool lift() {
    bool lifted = true;
    for (const std::string& fifo : fifos) lifted = platform::remove_tree(fifo) && lifted;
    fifos.clear();
    return lifted;
  }
};

// Whether a git has opened the fifo for reading: its writing end opens only
// then. Held open, so that git waits on.
int stalled_writer = -1;
bool git_stalls(const std::string& fifo) {
  if (stalled_writer < 0) stalled_writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  return stalled_writer >= 0;
}
void let_go() {
  if (stalled_writer >= 0) ::close(stalled_writer);
  stalled_writer = -1;
}

// The day's upkeep runs beside the loop, once a day, on the store and then
// its skills repository, each past its threshold (a low one in its own
// settings). The rows follow one store through its days:
// - An upkeep that its limit cuts while git works (git stalls on a fifo,
//   holding gc.pid and packed-refs.lock) is told in one line for each
//   repository; once the look has seen its end, no process of the group runs
//   and no lock or temporary file of git's is left.
// - A commit after it runs no upkeep, nor does a second upkeep that day.
// - The next day's upkeep of a repository that was cut is git's own again,
//   within twice the limit, and packs it; it first removes what a killed git
//   left there a day ago (old temporary pack files and lock files, regular
//   files only: a link of that name and a lock of that day stay, until they
//   are a day old); later commits work.
// - The day after, the upkeep of a store due again adds a pack of its own.
// - The agent's stop ends an upkeep that git stalls in, with nothing told and
//   nothing of git's left; the next day's upkeep packs as usual.
// Every commit is kept; the calls run in a child that every orphan below it
// comes back to, so no process of git's can go unseen.
// Each cut in a row doubles the next try's limit, until it reaches a day.
TEST(StoreUpkeepLimit, EachCutDoublesTheLimitUpToADay) {
  const struct {
    const char* label;
    int cuts;
    double base_s;
    double limit_s;
  } rows[] = {
      {"no cut: the base", 0, kStoreUpkeepLimitS, 3600},
      {"one cut: twice", 1, kStoreUpkeepLimitS, 7200},
      {"four cuts", 4, kStoreUpkeepLimitS, 57600},
      {"five cuts reach a day, not twice 57600 s", 5, kStoreUpkeepLimitS, 86400},
      {"more cuts stay at a day", 64, kStoreUpkeepLimitS, 86400},
      {"a base past half a day doubles to a day", 1, 50000, 86400},
      {"a base longer than a day stays", 3, 100000, 100000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(upkeep_limit_after(row.cuts, row.base_s), row.limit_s);
  }
}

TEST_F(StoreUpkeep, TheUpkeepRunsBesideTheLoopAndACutOneIsPackedOnALaterDay) {
  const std::string skills = store + "/skills";
  const auto cut = [](const std::string& repository) {
    return "memory upkeep of " + repository +
           " cut by its time limit: the history stays whole, and the next day's upkeep tries again within 2 s\n";
  };
  const std::string outside = fresh.home.path + "/tmp_pack_outside";
  const std::string pack = pack_folder();
  const std::string dot_git = store + "/.git";
  Stall stall;
  const auto stall_both = [&](int64_t) { return stall.plant(store) && stall.plant(skills); };
  const auto lift_stall = [&](int64_t) { return stall.lift(); };
  // What a killed git would have left a day or two ago, and what is not its
  // own leftover: a link of that name, a lock of today.
  const auto plant_leftovers = [&](int64_t now) {
    bool planted = platform::write_file(outside, "the user's") && changed_at(outside, now - 2 * kDay) &&
                   ::symlink(outside.c_str(), (pack + "/tmp_pack_x").c_str()) == 0 &&
                   changed_at(pack + "/tmp_pack_x", now - 2 * kDay) &&
                   platform::write_file(dot_git + "/refs/heads/other.lock", "") &&
                   changed_at(dot_git + "/refs/heads/other.lock", now);
    for (const std::string& old : {pack + "/tmp_pack_old", pack + "/tmp_rev_old", pack + "/.tmp-77-pack-old",
                                   dot_git + "/gc.pid", dot_git + "/packed-refs.lock", dot_git + "/index.lock",
                                   dot_git + "/refs/heads/master.lock", dot_git + "/objects/info/commit-graph.lock",
                                   dot_git + "/logs/refs/heads/master.lock"}) {
      planted = planted && platform::write_file(old, "left") && changed_at(old, now - 2 * kDay);
    }
    return planted;
  };
  const auto nothing = [](int64_t) { return true; };
  enum class Act { upkeep, commit, stop };
  const struct {
    const char* label;
    int64_t day;     // days after today
    Act act;
    double limit_s;  // the upkeep's
    std::function<bool(int64_t)> plant;
    std::string objects;    // the store's and the skills' after it
    std::string leftovers;  // git's leftovers in the store
    std::string told;
  } steps[] = {
      {"an upkeep its limit cuts while git works", 1, Act::upkeep, 1, stall_both, "0 packs, loose / 0 packs, loose",
       "", cut(store) + cut(skills)},
      {"a commit on the store still due", 1, Act::commit, 0, lift_stall, "0 packs, loose / 0 packs, loose", "", ""},
      {"a second upkeep that day", 1, Act::upkeep, kStoreUpkeepLimitS, nothing, "0 packs, loose / 0 packs, loose",
       "", ""},
      {"the next day's upkeep, after a cut", 2, Act::upkeep, kStoreUpkeepLimitS, plant_leftovers,
       "1 packs, none loose / 1 packs, none loose", "objects/pack/tmp_pack_x refs/heads/other.lock", ""},
      {"a commit that makes the store due again", 2, Act::commit, 0, nothing, "1 packs, loose / 1 packs, none loose",
       "objects/pack/tmp_pack_x refs/heads/other.lock", ""},
      {"the upkeep of the day after", 3, Act::upkeep, kStoreUpkeepLimitS, nothing,
       "2 packs, none loose / 1 packs, none loose", "objects/pack/tmp_pack_x refs/heads/other.lock", ""},
      {"a stop while git works", 4,
       Act::stop, kStoreUpkeepLimitS, [&](int64_t) { return store_test::commit_past_upkeep_threshold(store) &&
                                                           stall.plant(store); },
       "2 packs, loose / 1 packs, none loose", "objects/pack/tmp_pack_x", ""},
      {"the upkeep of the day after the stop", 5, Act::upkeep, kStoreUpkeepLimitS, lift_stall,
       "3 packs, none loose / 1 packs, none loose", "objects/pack/tmp_pack_x", ""},
  };
  ASSERT_TRUE(platform::make_dirs(skills));
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(skills));
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(store));
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(RLIM_INFINITY, [&] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return std::string("no subreaper");
    std::string found;
    for (const auto& step : steps) {
      wall_seconds = today + step.day * kDay;
      if (!step.plant(wall_seconds)) found += "not planted, ";
      if (step.act == Act::commit) {
        if (!store_test::commit_past_upkeep_threshold(store)) found += "no commit, ";
      } else {
        store_upkeep_start(store, step.limit_s);
        if (step.act == Act::stop) {
          while (store_upkeep_running() && !git_stalls(stall.fifos.back())) {
            store_upkeep_look();
            ::usleep(1000);
          }
          if (!store_upkeep_running()) found += "ended before the stop, ";
          store_upkeep_stop();
          let_go();
        } else if (!store_test::store_upkeep_waited()) {
          found += "never ended, ";
        }
      }
      if (store_upkeep_running()) found += "still runs, ";
      found += store_test::objects_of(store) + " / " + store_test::objects_of(skills) + "; ";
      found += store_test::git_leftovers(store);
      if (!store_test::git_leftovers(skills).empty()) found += "; skills: " + store_test::git_leftovers(skills);
      if (!nothing_runs_below()) found += ", git's work runs on";
      found += '\n';
      // Ends what the step said.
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
    EXPECT_EQ(run.result.substr(found_at, found_end - found_at), step.objects + "; " + step.leftovers);
    found_at = found_end + 1;
    const std::string end = "-- " + std::string(step.label) + "\n";
    const std::size_t out_end = run.out.find(end, out_at);
    ASSERT_NE(out_end, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(out_at, out_end - out_at), step.told);
    out_at = out_end + end.size();
  }
  EXPECT_EQ(platform::read_file(outside), "the user's");
  EXPECT_EQ(vesk_testing::git_output(store, "fsck -q --no-dangling"), "");
  EXPECT_EQ(vesk_testing::commit_messages(store), std::vector<std::string>(4, "notes"));
}

// Commits go on while the upkeep runs beside them, each made or failed, never
// claimed: every commit said to be made is in the history, and the history
// holds no other. A failure is told in its own line, once for each lock or
// reason in the run, so a commit that meets the lock the upkeep holds at the
// moment is told only when it is the first to meet that lock. The upkeep here
// is git's own on both days: on the second, of a store whose last upkeep was
// cut, within twice its limit.
TEST_F(StoreUpkeep, CommitsBesideTheUpkeepAreMadeOrToldAsFailedNeverClaimed) {
  ASSERT_TRUE(platform::make_dirs(store + "/skills"));
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(store + "/skills"));
  ASSERT_TRUE(store_test::commit_past_upkeep_threshold(store));
  std::vector<std::string> made = {"notes"};
  int failed = 0;
  std::vector<std::string> told;
  for (int day = 1; day <= 2; ++day) {
    wall_seconds = today + day * kDay;
    if (day == 2) {
      ASSERT_TRUE(platform::write_file(store + "/.git/orlem-upkeep-cuts", "1\n"));
    }
    testing::internal::CaptureStdout();
    store_upkeep_start(store, kStoreUpkeepLimitS);
    for (int n = 0; n < 40 && (n < 3 || store_upkeep_running()); ++n) {
      ASSERT_TRUE(platform::write_file(store + "/facts.tsv", std::to_string(day) + " " + std::to_string(n) + "\n"));
      const std::string message = "put #" + std::to_string(day * 100 + n);
      if (memory_git_commit(store, message).made) {
        made.insert(made.begin(), message);
      } else {
        ++failed;
      }
      store_upkeep_look();
    }
    ASSERT_TRUE(store_test::store_upkeep_waited());
    const std::string out = testing::internal::GetCapturedStdout();
    for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
      const std::string line = out.substr(at, out.find('\n', at) + 1 - at);
      EXPECT_TRUE(line.starts_with("memory commit failed in " + store + ": ")) << line;
      EXPECT_EQ(std::find(told.begin(), told.end(), line), told.end()) << "told twice: " << line;
      told.push_back(line);
    }
  }
  EXPECT_LE(told.size(), static_cast<std::size_t>(failed));
  EXPECT_EQ(told.empty(), failed == 0) << failed << " failed";
  EXPECT_EQ(vesk_testing::commit_messages(store), made);
  EXPECT_EQ(vesk_testing::git_output(store, "fsck -q --no-dangling"), "");
  EXPECT_FALSE(platform::file_exists(store + "/.git/orlem-upkeep-cuts")) << "a done upkeep ends the cuts";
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
    store_upkeep_start(dir, kStoreUpkeepLimitS);
    EXPECT_TRUE(store_test::store_upkeep_waited());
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
    store_upkeep_start(store, kStoreUpkeepLimitS);
    EXPECT_TRUE(store_test::store_upkeep_waited());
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

}  // namespace
}  // namespace orlem
