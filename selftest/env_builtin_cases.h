#pragma once
// The environment self-test's fixed cases, run after the fixture lines: reply
// attribution, wait parsing, colour-markup removal and the stop detector,
// each guarding an operation whose input comes from game bots and chat users.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "env/claims/chat_markup.h"
#include "env/claims/reply_attribution.h"
#include "env/claims/stop_request.h"
#include "env/core/reply_outcome.h"
#include "env/core/reply_tags.h"
#include "selftest/env_fixture.h"

namespace selftest {

// The operations the cases check; a test hands in a broken one to see the
// case that catches it.
struct EnvOperations {
  bool (*reply_accepted)(int64_t, std::span<const int64_t>, std::span<const int64_t>, bool, int64_t, bool, int64_t,
                         int64_t, bool) = env::env_reply_accepted;
  void (*read_reply_tags)(std::string_view, std::string&) = env::read_reply_tags;
  std::string (*reply_outcome)(std::string_view, std::string_view) = env::reply_outcome;
  void (*strip_chat_markup)(std::string_view, std::string&, bool) = env::strip_chat_markup;
  bool (*is_stop_request)(std::string_view, const env::AgentNames&, bool) = env::is_stop_request;
};

// Runs the four groups in order; every failed case counts and prints its line.
void env_builtin_cases(const EnvOperations& operations, EnvSelftestCounts& counts);

}  // namespace selftest
