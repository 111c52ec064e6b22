// Cost of the daily dream over a store of some months: live facts with keys of
// their own, the case in which every fact is looked at and none retired. The
// pass alone, and the whole dream as the heartbeat runs it on a store that
// has never been committed (load, pass, journal, save, date and the first git
// commit of the whole table), which is the dearest case.
//
//   build-release/bench/dream_bench --benchmark_filter=Dream

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orlem/dream/dream_consolidate.h"
#include "orlem/dream/dream_journal.h"
#include "orlem/store/facts.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace {

constexpr int64_t kStaleAgeS = 604800;

std::vector<orlem::Fact> live_facts(int64_t count) {
  std::vector<orlem::Fact> facts;
  facts.reserve(static_cast<std::size_t>(count));
  for (int64_t i = 1; i <= count; ++i) {
    facts.push_back({i, 1'700'000'000 + i, "user.note." + std::to_string(i), "user:owner", "trusted", "live",
                     "something the owner said on day " + std::to_string(i % 200)});
  }
  return facts;
}

void BM_DreamPass(benchmark::State& state) {
  const std::vector<orlem::Fact> store = live_facts(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<orlem::Fact> facts = store;
    state.ResumeTiming();
    benchmark::DoNotOptimize(orlem::dream_consolidate(facts, kStaleAgeS));
  }
}
BENCHMARK(BM_DreamPass)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_DreamJournal(benchmark::State& state) {
  const std::vector<orlem::Fact> store = live_facts(state.range(0));
  std::optional<platform::TempDir> dir;  // the last one goes once the clock has stopped
  for (auto _ : state) {
    state.PauseTiming();
    dir.reset();
    dir.emplace("dream-bench");
    if (dir->path.empty() || !orlem::facts_save(dir->path, store)) {
      state.SkipWithError("the store could not be written");
      break;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(orlem::dream_journal(dir->path, kStaleAgeS));
  }
}
BENCHMARK(BM_DreamJournal)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
