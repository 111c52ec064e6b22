#pragma once
// The daily upkeep of a persona's store: git's own upkeep of the store's
// repository and of its skills repository, which no commit runs. It holds
// the agent's one thread while it runs, so it runs at most once a day and
// within one time limit.

#include <string>

namespace orlem {

// As long as the agent already waits for one model call.
inline constexpr double kStoreUpkeepLimitS = 240;

// Runs memory_git_upkeep on the store `dir`, then on `dir`/skills with what
// is left of the limit, at most once a UTC day for each store in the run: a
// second call on the same day does nothing, however the first one ended. An
// upkeep that the limit cut (and a repository it left no time for) or that
// failed is told in one line; the history stays whole, and only the next
// day's upkeep takes up what it left undone.
void store_upkeep(const std::string& dir, double time_limit_s = kStoreUpkeepLimitS);

}  // namespace orlem
