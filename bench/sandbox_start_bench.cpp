// Cost of starting the sandbox that model-written programs run in: a call's
// folder made, a command that does nothing run inside under the run limits
// (bwrap, the sandbox's mounts, limits and filter, and the shell inside),
// and the folder removed. Under root it is the road with the second bwrap;
// as an ordinary user the one without.
//
//   build/bench/sandbox_start_bench

#include <benchmark/benchmark.h>

#include "tools/sandbox.h"

namespace {

void BM_SandboxStart(benchmark::State& state) {
  for (auto _ : state) {
    tools::SandboxDir dir("sbbench");
    const platform::ShellResult result = tools::run_sandboxed("true", dir, {}, {}, tools::kRunLimits);
    if (result.status != 0) {
      state.SkipWithError("the sandbox did not start");
      break;
    }
  }
}
BENCHMARK(BM_SandboxStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
