// Cost of reading what a message holds, for a burst of 1,000 messages in many
// scripts: the readers that ask whether each is meant for the agent (its
// at-mention, its names as words, the text without them, a stop), and the
// whole intake of such a burst, each message logged and read for the agent
// (none is meant for it, so no turn runs).
//
//   build/bench/message_text_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/intake_burst.h"
#include "env/claims/agent_names.h"
#include "env/claims/stop_request.h"

namespace {

// Sentences of a busy channel in several scripts, none meant for the agent.
const std::vector<std::string> kSentences = {
    "message of a busy channel for everyone but the agent",
    "\xD0\xBA\xD0\xB0\xD0\xBA\xD0\xB0\xD1\x8F \xD1\x81\xD0\xB5\xD0\xB3\xD0\xBE\xD0\xB4\xD0\xBD\xD1\x8F "
    "\xD0\xBF\xD0\xBE\xD0\xB3\xD0\xBE\xD0\xB4\xD0\xB0 \xD0\xB2 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB5?",
    "\xCF\x84\xCE\xB9 \xCF\x8E\xCF\x81\xCE\xB1 \xCE\xB5\xCE\xAF\xCE\xBD\xCE\xB1\xCE\xB9;",
    "\xE6\x98\x8E\xE5\xA4\xA9\xE4\xBC\x9A\xE4\xB8\x8B\xE9\x9B\xA8\xE5\x90\x97\xEF\xBC\x9F\xE6\x88\x91\xE4\xB8\x8D"
    "\xE7\x9F\xA5\xE9\x81\x93\xE3\x80\x82",
    "\xEC\x98\xA4\xEB\x8A\x98 \xEB\x82\xA0\xEC\x94\xA8 \xEC\x96\xB4\xEB\x95\x8C\xEC\x9A\x94?",
    "\xD9\x83\xD9\x85 \xD8\xA7\xD9\x84\xD8\xB3\xD8\xA7\xD8\xB9\xD8\xA9 \xD8\xA7\xD9\x84\xD8\xA2\xD9\x86\xD8\x9F",
    "Nevolution is a band, Nevo_fan says so\xE2\x80\xA6 stop it",
    "\xE0\xA4\x86\xE0\xA4\x9C \xE0\xA4\xAE\xE0\xA5\x8C\xE0\xA4\xB8\xE0\xA4\xAE \xE0\xA4\x95\xE0\xA5\x88\xE0\xA4\xB8\xE0\xA4\xBE "
    "\xE0\xA4\xB9\xE0\xA5\x88? stra\xC3\x9F" "e",
};

// As they reach the readers, with the agent's names in every other one.
std::vector<std::string> burst_texts() {
  const std::vector<std::string> calls = {"", "@Nevo ", "Nevo\xEF\xBC\x8C", "@helper ", "HELPER, "};
  std::vector<std::string> texts;
  for (std::size_t n = 0; n < 1000; ++n) texts.push_back(calls[n % calls.size()] + kSentences[n % kSentences.size()]);
  return texts;
}

// The readers of one message that every message meets.
void BM_TextReadersBurst(benchmark::State& state) {
  const std::vector<std::string> texts = burst_texts();
  const env::AgentNames agent{.persona = "Nevo", .account = "helper"};
  for (auto _ : state) {
    for (const std::string& text : texts) {
      benchmark::DoNotOptimize(env::at_mentions_agent(text, agent));
      benchmark::DoNotOptimize(env::names_agent_as_word(text, agent));
      benchmark::DoNotOptimize(env::without_agent_mentions(text, agent));
      benchmark::DoNotOptimize(env::is_stop_request(text, agent, true));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_TextReadersBurst)->Unit(benchmark::kMillisecond);

// 1000 messages of the sentences taken in one after another.
void BM_IntakeBurstOfScripts(benchmark::State& state) {
  bench_intake::take_in(state, bench_intake::burst(
                                   1000, [](int64_t n) { return "p" + std::to_string(n % 50); },
                                   [](int64_t n) { return kSentences[static_cast<std::size_t>(n) % kSentences.size()]; }));
}
BENCHMARK(BM_IntakeBurstOfScripts)->Unit(benchmark::kMillisecond);

}  // namespace
