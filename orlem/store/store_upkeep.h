#pragma once
// The daily upkeep of a persona's store: git's own upkeep of the store's
// repository and then of its skills repository, which no commit runs. It
// runs beside the event loop, as a child process at a low priority: the loop
// starts it, looks at it at every cycle, and goes on taking in and answering
// messages meanwhile, commits included (git's own locks keep the two apart).
// Nothing of it outlives the agent.

#include <string>

namespace orlem {

// It holds nothing, so its limit is long: a store grown for months is packed
// in minutes, on a machine its model server shares.
inline constexpr double kStoreUpkeepLimitS = 3600;

// However often it was cut, an upkeep ends within a day.
inline constexpr double kLongestUpkeepLimitS = 86400;

// The limit of a try after `cuts` cuts in a row: the base doubled at each,
// up to a day (a base longer than that stays as it is).
double upkeep_limit_after(int cuts, double base_limit_s);

// Starts the upkeep of the store `dir` when none has run on it this UTC day
// in the run (however that one ended) and none runs now, and returns at once.
// A repository whose last upkeep its limit cut is not cut the same way again:
// each cut in a row doubles the limit of its next try, up to a day, so a
// store whose upkeep takes longer than the limit is packed in the end (a cut
// git keeps nothing of its work). The count of those cuts stays in the
// repository's own .git folder, across starts of the agent.
void store_upkeep_start(const std::string& dir, double time_limit_s = kStoreUpkeepLimitS);

// Looks at the running upkeep without waiting: once the store's has ended
// the skills' starts. A cut or a failure is told in one line; a stop tells
// nothing. Cheap: the loop calls it at every cycle.
void store_upkeep_look();

// Whether an upkeep runs now.
bool store_upkeep_running();

// The agent's stop: ends the running upkeep at once (SIGTERM, a grace for git
// to take its lock files away, SIGKILL to what is left) and returns once none
// of it runs. What it left undone waits for the next day's upkeep.
void store_upkeep_stop();

}  // namespace orlem
