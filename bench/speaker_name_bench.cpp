// Cost of reading who spoke, for a long burst of messages: the name check
// alone, over a mix of the names a busy channel brings (plain ones, names in
// other scripts, names built to read as the agent's), and over the names of
// real people in every script; and the whole intake of such a burst, each
// message logged and read for the agent (none is meant for it, so no turn
// runs).
//
//   build-release/bench/speaker_name_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/intake_burst.h"
#include "platform/json.h"
#include "skarvel/session/speaker_name.h"
#include "testing/people_names.h"

namespace {

// As JSON text, the way the server sends them.
const std::vector<std::string> kNames = {
    "sam",         "Nadia",           "mallory_77",   "\\u0410\\u043d\\u043d\\u0430", "\\u674e\\u96f7",
    "N\\u0435vo",  "Nevo\\u00a0",     "\\u3000Nevo",  "\\uff2e\\uff45\\uff56\\uff4f", "Ne\\u200bvo",
    "xX_sniper_Xx", "Dr. Who",        "gamebot",      "\\u0274\\u1d07\\u1d20\\u1d0f", "KesteI",
    "a rather long display name of someone who likes long names",
    "\\u1d0b\\u1d07\\ua731\\u1d1b\\u1d07\\u029f", "\\uc11c\\uc5f0", "\\u0710\\u0726\\u072a\\u071d\\u0721",
};

std::vector<std::string> decoded_names() {
  std::vector<std::string> names;
  for (const std::string& name : kNames)
    names.push_back(platform::json_parse("\"" + name + "\"").value_or(platform::JsonValue{}).text);
  return names;
}

void BM_SpeakerName(benchmark::State& state) {
  const std::vector<std::string> names = decoded_names();
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string& name = names[n++ % names.size()];
    benchmark::DoNotOptimize(skarvel::speaker_name(name, 12, 1, {.persona = "Nevo", .account = "helper"}, false));
  }
}
BENCHMARK(BM_SpeakerName);

void BM_SpeakerNameEveryScript(benchmark::State& state) {
  std::vector<std::string> names;
  for (const auto& [script, written] : vesk_testing::people_names())
    for (const char* name : written) names.emplace_back(name);
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string& name = names[n++ % names.size()];
    benchmark::DoNotOptimize(skarvel::speaker_name(name, 12, 1, {.persona = "Nevo", .account = "helper"}, false));
  }
}
BENCHMARK(BM_SpeakerNameEveryScript);

// 1000 messages of the mixed names taken in one after another.
void BM_IntakeBurst(benchmark::State& state) {
  bench_intake::take_in(state, bench_intake::burst(
                                   1000, [](int64_t n) { return kNames[static_cast<std::size_t>(n) % kNames.size()]; },
                                   [](int64_t) { return "message of a busy channel for everyone but the agent"; }));
}
BENCHMARK(BM_IntakeBurst)->Unit(benchmark::kMillisecond);

}  // namespace
