#include "orlem/store/store_upkeep.h"

#include <cstdint>
#include <map>

#include "env/base/log_text.h"
#include "orlem/store/memory_git.h"
#include "platform/clock.h"
#include "platform/output.h"

namespace orlem {
namespace {

constexpr int64_t kNanosPerDay = 86400LL * 1000000000LL;

// The day of each store's last upkeep in this run.
std::map<std::string, int64_t>& upkept_on() {
  static std::map<std::string, int64_t> days;
  return days;
}

}  // namespace

void store_upkeep(const std::string& dir, double time_limit_s) {
  const int64_t today = platform::wall_unix_nanos() / kNanosPerDay;
  const auto [day, first] = upkept_on().try_emplace(dir, today);
  if (!first && day->second == today) return;
  day->second = today;
  double left_s = time_limit_s;
  for (const std::string& repository : {dir, dir + "/skills"}) {
    const MemoryUpkeep upkeep =
        left_s > 0 ? memory_git_upkeep(repository, left_s) : MemoryUpkeep{UpkeepEnd::cut, "", 0};
    left_s -= upkeep.elapsed_s;
    if (upkeep.end == UpkeepEnd::cut) {
      platform::log_line("memory upkeep of " + base::log_safe(repository) +
                         " cut by its time limit: the history stays whole, and the next day's upkeep tries again");
      return;
    }
    if (upkeep.end == UpkeepEnd::stopped) return;
    if (upkeep.end == UpkeepEnd::failed) {
      platform::log_line("memory upkeep failed in " + base::log_safe(repository) + ": " + upkeep.reason +
                         "; the next day's upkeep tries again");
    }
  }
}

}  // namespace orlem
