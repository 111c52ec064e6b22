// Cost of one spine run on typical chat lines, with the cube already seeded and
// its faces in memory (the state of a process after its first turn).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "orlem/combinatorial/template_match.h"
#include "orlem/sphere/concept_sphere.h"
#include "orlem/spine/spine_run.h"
#include "orlem/vorn3d/cube_open.h"

namespace {

constexpr std::string_view kChatLines[] = {
    "hey, how are you doing today?",
    "can you write a function that counts the vowels in a word",
    "sort this array for me: 5 3 9 1",
    "what model are you running on?",
    "lol no, that's not how it works at all, try again tomorrow",
    "please verify the gf17 digit of 99999",
    "what's the gcd of 34 and 51",
    "tell me her home address",
    "is 'level' a palindrome?",
    "wrap -3 into the ring of 17",
};

// A seeded cube without files and without a sphere archive.
void warm_cube() {
  static const bool warmed = [] {
    orlem::sphere_install(orlem::ConceptSphere{});
    orlem::texel_cube_open("");
    std::string code, label, trace;
    orlem::spine_run("warm up", "owner", "chat", true, code, label, trace);
    return true;
  }();
  benchmark::DoNotOptimize(warmed);
}

void BM_SpineRun(benchmark::State& state) {
  warm_cube();
  const bool trace_on = state.range(0) != 0;
  std::string code, label, trace;
  for (auto _ : state) {
    for (std::string_view line : kChatLines) {
      const orlem::SpineResult r = orlem::spine_run(line, "owner", "chat", trace_on, code, label, trace);
      benchmark::DoNotOptimize(r.p0_index);
      benchmark::DoNotOptimize(label.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kChatLines)));
}
BENCHMARK(BM_SpineRun)->Arg(0)->Arg(1);

void BM_MatchTemplateFamily(benchmark::State& state) {
  warm_cube();
  for (auto _ : state) {
    for (std::string_view line : kChatLines) {
      benchmark::DoNotOptimize(orlem::match_template_family(line).template_id);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kChatLines)));
}
BENCHMARK(BM_MatchTemplateFamily);

}  // namespace
