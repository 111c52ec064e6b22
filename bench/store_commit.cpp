// A commit of a store grown for months, and the store's daily upkeep. The
// store holds 20,000 facts and 2,250 commits of them (one fact and one
// journal section each: some 9,000 objects, every one loose, past git's own
// threshold for packing). It prints the time of a commit (after one new fact,
// as a lesson puts it), of the day's upkeep (within its limit, the
// heartbeat's by default) with the commits made beside it while it runs (one
// a second), of two more commits and of a second upkeep call that day, and
// what each left of the objects.
//
//   build/bench/store_commit [facts [commits [fixture [upkeep limit in s]]]]
//
// Making the grown store takes minutes (git writes every object loose): with
// a fixture folder given it is made there once and kept, and every run works
// on a copy of it. Measure a release build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/grown_store.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_git.h"
#include "orlem/store/store_upkeep.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // in order with the log lines
  const int facts = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int commits = argc > 2 ? std::atoi(argv[2]) : 2250;
  platform::TempDir scratch("store-bench");
  const std::string fixture = argc > 3 ? argv[3] : scratch.path + "/fixture";
  const double upkeep_limit_s = argc > 4 ? std::atof(argv[4]) : orlem::kStoreUpkeepLimitS;
  if (!bench_rig::make_grown_store(fixture, facts, commits)) return 1;
  const std::string store = scratch.path + "/orlem";
  if (!bench_rig::copy_store(fixture, store)) return 1;
  std::printf("store: %s\n", bench_rig::objects_of(store).c_str());

  // One commit before the day's upkeep, two after it, then the day's upkeep
  // called again.
  for (int step = 1; step <= 5; ++step) {
    const bool upkeep = step == 2 || step == 5;
    std::optional<orlem::Fact> fact;
    if (!upkeep && !(fact = orlem::intake_fact(store, "lesson.bench" + std::to_string(step), "a lesson", "self:nevo"))) {
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string what = "daily upkeep";
    if (upkeep) {
      // The day's upkeep runs beside the loop, as the agent's commits go on.
      orlem::store_upkeep_start(store, upkeep_limit_s);
      int beside = 0;
      double slowest_s = 0;
      for (auto next = start; orlem::store_upkeep_running(); orlem::store_upkeep_look()) {
        if (std::chrono::steady_clock::now() < next) {
          platform::sleep_seconds(0.02);
          continue;
        }
        next += std::chrono::seconds(1);
        if (!(fact = orlem::intake_fact(store, "lesson.beside" + std::to_string(beside), "a lesson", "self:nevo"))) {
          return 1;
        }
        const auto commit_start = std::chrono::steady_clock::now();
        const bool made = orlem::memory_git_commit(store, "put #" + std::to_string(fact->id)).made;
        const double commit_s = seconds_since(commit_start);
        slowest_s = std::max(slowest_s, commit_s);
        ++beside;
        if (!made) std::printf("commit beside the upkeep not made (%.2f s)\n", commit_s);
      }
      std::printf("commits beside the upkeep: %d, the slowest %.2f s\n", beside, slowest_s);
    } else {
      what = orlem::memory_git_commit(store, "put #" + std::to_string(fact->id)).made ? "commit" : "no commit";
    }
    const double took = seconds_since(start);
    std::printf("%s: %.2f s, %s\n", what.c_str(), took, bench_rig::objects_of(store).c_str());
  }
  return 0;
}
