#pragma once
// The name of the game that a run's adapter plays, from which the game's
// memory folder is made.

#include <string>

#include "env/core/env_run.h"

namespace env {

// A GUI run: the application name, "gui" when it is empty. An adapter with no
// environment bound gives "".
std::string adapter_game_name(const EnvAdapter& adapter);

}  // namespace env
