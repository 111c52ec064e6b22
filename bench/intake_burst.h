#pragma once
// The whole intake of a burst of messages, none meant for the agent (so no
// turn runs), each taken in one after another by a fresh session: what the
// intake benchmarks share.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/temp.h"
#include "skarvel/message_intake.h"

namespace bench_intake {

// A burst of `count` messages in #general: `name_of(n)` is message n's author
// name and `content_of(n)` its content, both as JSON text.
inline std::vector<platform::JsonValue> burst(int64_t count, const std::function<std::string(int64_t)>& name_of,
                                              const std::function<std::string(int64_t)>& content_of) {
  std::vector<platform::JsonValue> items;
  for (int64_t n = 0; n < count; ++n) {
    const std::string item = R"({"channelCode":"general","message":{"id":)" + std::to_string(10000 + n) +
                             R"(,"user_id":)" + std::to_string(2 + n % 50) + R"(,"username":")" + name_of(n) +
                             R"(","content":")" + content_of(n) + R"("}})";
    items.push_back(platform::json_parse(item).value_or(platform::JsonValue{}));
  }
  return items;
}

// Times the intake of the burst under the persona Nevo and the account helper.
inline void take_in(benchmark::State& state, const std::vector<platform::JsonValue>& items) {
  platform::TempDir dir{"intake-bench"};
  skarvel::AgentSettings settings;
  settings.bot_name = "Nevo";
  settings.users_path = dir.path + "/users";
  const skarvel::ReactionPick pick = [](std::string_view, bool, int64_t, std::string&) { return 0; };
  const skarvel::FrameSender send = [](std::string_view) { return true; };
  for (auto _ : state) {
    state.PauseTiming();
    skarvel::RarorSession session;
    session.self_id = 1;
    session.self_username = "helper";
    session.chan_hist_path = dir.path + "/chan_hist.jsonl";
    state.ResumeTiming();
    for (const platform::JsonValue& root : items)
      benchmark::DoNotOptimize(skarvel::take_in_message(session, settings, skarvel::intake_live, root, pick, send));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
}

}  // namespace bench_intake
