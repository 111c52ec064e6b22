#pragma once
// One line of the environment self-test's fixture file: an object whose
// members choose its kind (a game-session verdict, the command gate, a game
// memory story, a chat message to render) and what its checks expect. Each
// failed check counts once and, but for message fixtures, prints one
// "env selftest: ..." line.

#include <cstdint>

#include "platform/json.h"

namespace selftest {

struct EnvSelftestCounts {
  int64_t fixtures = 0;
  int64_t failures = 0;  // the summary line calls them unreadable
  int64_t controls = 0;  // pressable controls of the rendered messages
};

// Counts the fixture and runs its kind's checks. A game-memory fixture leaves
// its tables in the game memory, marked not loaded, for the fixtures after it.
void env_fixture_check(const platform::JsonValue& fixture, EnvSelftestCounts& counts);

}  // namespace selftest
