#include "orlem/store/store_upkeep.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "orlem/store/memory_git.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/output.h"

namespace orlem {
namespace {

constexpr int64_t kNanosPerDay = 86400LL * 1000000000LL;
// The record of a repository's upkeeps cut in a row, inside its .git folder:
// git reads nothing there that it does not know, and no commit stages it.
constexpr std::string_view kCutsRecord = "/.git/orlem-upkeep-cuts";
constexpr std::size_t kCutsRecordCap = 64;

// The day of each store's last upkeep in this run.
std::map<std::string, int64_t>& upkept_on() {
  static std::map<std::string, int64_t> days;
  return days;
}

// The upkeep that runs: one repository at a time, the store's, then its
// skills'.
struct RunningUpkeep {
  MemoryUpkeepJob job;
  std::string repository;          // the one whose git runs
  std::vector<std::string> after;  // still to come, in order
  int cuts = 0;                    // of its upkeeps in a row before this one
  double base_limit_s = kStoreUpkeepLimitS;
};

// Never destroyed: at the program's end the stop has ended it, or the agent's
// death does (the child's group gets SIGTERM when the agent is gone), and no
// wait may run among the destructors of the program's end.
RunningUpkeep& running() {
  static RunningUpkeep& upkeep = *new RunningUpkeep;
  return upkeep;
}

int cuts_in_a_row(const std::string& repository) {
  // Read before the repository is looked at: one that is no folder of the
  // store's own gets no upkeep, and its record no line.
  const platform::BoundedFile record = platform::read_file_bounded(
      repository + std::string(kCutsRecord), kCutsRecordCap, platform::FileLinks::refuse, platform::FileNotes::quiet);
  if (record.status != platform::FileRead::ok) return 0;
  const std::optional<int64_t> cuts = platform::parse_int64(base::trim_blanks(record.bytes));
  return cuts ? static_cast<int>(std::clamp<int64_t>(*cuts, 0, 64)) : 0;
}

void record_cuts(const std::string& repository, int cuts) {
  const std::string path = repository + std::string(kCutsRecord);
  if (cuts == 0) {
    (void)platform::remove_tree(path);
  } else {
    (void)platform::write_file_atomic(path, std::to_string(cuts) + "\n", 0644);
  }
}

// Starts the next repository's upkeep that can start; false when none is left.
bool start_next(RunningUpkeep& upkeep) {
  while (!upkeep.after.empty()) {
    upkeep.repository = upkeep.after.front();
    upkeep.after.erase(upkeep.after.begin());
    upkeep.cuts = cuts_in_a_row(upkeep.repository);
    const double limit_s = upkeep_limit_after(upkeep.cuts, upkeep.base_limit_s);
    if (memory_git_upkeep_start(upkeep.job, upkeep.repository, limit_s)) {
      return true;
    }
  }
  upkeep.repository.clear();
  return false;
}

void tell_end(RunningUpkeep& upkeep, const MemoryUpkeep& ended) {
  const std::string repository = base::log_safe(upkeep.repository);
  switch (ended.end) {
    case UpkeepEnd::cut: {
      record_cuts(upkeep.repository, upkeep.cuts + 1);
      const int64_t next_s = static_cast<int64_t>(upkeep_limit_after(upkeep.cuts + 1, upkeep.base_limit_s));
      platform::log_line("memory upkeep of " + repository +
                         " cut by its time limit: the history stays whole, and the next day's upkeep tries again "
                         "within " +
                         std::to_string(next_s) + " s");
      break;
    }
    case UpkeepEnd::failed:
      platform::log_line("memory upkeep failed in " + repository + ": " + ended.reason +
                         "; the next day's upkeep tries again");
      break;
    case UpkeepEnd::done:
      if (upkeep.cuts > 0) record_cuts(upkeep.repository, 0);
      break;
    case UpkeepEnd::stopped:
    case UpkeepEnd::not_run:
      break;
  }
}

}  // namespace

double upkeep_limit_after(int cuts, double base_limit_s) {
  double limit = base_limit_s;
  for (int cut = 0; cut < cuts && limit < kLongestUpkeepLimitS; ++cut) {
    limit = std::min(limit * 2, kLongestUpkeepLimitS);
  }
  return limit;
}

void store_upkeep_start(const std::string& dir, double time_limit_s) {
  RunningUpkeep& upkeep = running();
  if (store_upkeep_running()) return;
  const int64_t today = platform::wall_unix_nanos() / kNanosPerDay;
  const auto [day, first] = upkept_on().try_emplace(dir, today);
  if (!first && day->second == today) return;
  day->second = today;
  upkeep.after = {dir, dir + "/skills"};
  upkeep.base_limit_s = time_limit_s;
  (void)start_next(upkeep);
}

void store_upkeep_look() {
  RunningUpkeep& upkeep = running();
  const std::optional<MemoryUpkeep> ended = memory_git_upkeep_look(upkeep.job);
  if (!ended) return;
  tell_end(upkeep, *ended);
  if (ended->end == UpkeepEnd::stopped) {
    upkeep.after.clear();
    upkeep.repository.clear();
    return;
  }
  (void)start_next(upkeep);
}

bool store_upkeep_running() { return running().job.run != nullptr; }

void store_upkeep_stop() {
  RunningUpkeep& upkeep = running();
  upkeep.after.clear();
  if (const std::optional<MemoryUpkeep> ended = memory_git_upkeep_end(upkeep.job)) tell_end(upkeep, *ended);
  upkeep.repository.clear();
}

}  // namespace orlem
