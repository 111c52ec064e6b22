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

#include "platform/json.h"
#include "platform/temp.h"
#include "skarvel/message_intake.h"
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
  platform::TempDir dir{"speaker-bench"};
  skarvel::AgentSettings settings;
  settings.bot_name = "Nevo";
  settings.users_path = dir.path + "/users";
  const skarvel::ReactionPick pick = [](std::string_view, bool, int64_t, std::string&) { return 0; };
  const skarvel::FrameSender send = [](std::string_view) { return true; };
  std::vector<platform::JsonValue> burst;
  for (int64_t n = 0; n < 1000; ++n) {
    const std::string item = R"({"channelCode":"general","message":{"id":)" + std::to_string(10000 + n) +
                             R"(,"user_id":)" + std::to_string(2 + n % 50) + R"(,"username":")" +
                             kNames[static_cast<std::size_t>(n) % kNames.size()] +
                             R"(","content":"message of a busy channel for everyone but the agent"}})";
    burst.push_back(platform::json_parse(item).value_or(platform::JsonValue{}));
  }
  for (auto _ : state) {
    state.PauseTiming();
    skarvel::RarorSession session;
    session.self_id = 1;
    session.self_username = "helper";
    session.chan_hist_path = dir.path + "/chan_hist.jsonl";
    state.ResumeTiming();
    for (const platform::JsonValue& root : burst)
      benchmark::DoNotOptimize(skarvel::take_in_message(session, settings, skarvel::intake_live, root, pick, send));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(burst.size()));
}
BENCHMARK(BM_IntakeBurst)->Unit(benchmark::kMillisecond);

}  // namespace
