#pragma once
// The name of the game that a run's adapter plays, from which the game's
// memory folder is made.

#include <string>
#include <string_view>

#include "env/core/env_run.h"

namespace env {

// The adapter's game name; "" for an adapter with no environment bound.
std::string adapter_game_name(const EnvAdapter& adapter);

// The name when it can stand as one folder name: "" for ".", ".." and a name
// holding "/" or a NUL byte. Game names come from the chat.
std::string_view run_game_name(std::string_view name);

}  // namespace env
