#pragma once
// The three kinds of environment a run can play, each bound once to the
// operations of EnvAdapter: an application on the desktop session, a game bot
// in a chat channel, and a recorded game that a replay answers from its
// fixture lines.

#include <string>
#include <string_view>

#include "env/core/env_run.h"
#include "env/core/gui_adapter.h"
#include "skarvel/session/channel_adapter.h"
#include "skarvel/session/replay_adapter.h"

namespace env {

// The adapter records are not owned: each must outlive the run.
EnvAdapter gui_env_adapter(GuiAdapter& gui);
EnvAdapter channel_env_adapter(skarvel::ChannelAdapter& channel);
EnvAdapter replay_env_adapter(skarvel::ReplayAdapter& replay);

// The games folder of replayed runs, away from the live one: NEVO_GAMES_DIR
// when set and not empty, else "/tmp/env-replay-<bot name, A-Z lowered>-games",
// made 0700 when missing. A folder there that is a link, is not the user's own
// or that others may write is refused: the process's replays then share one
// fresh temporary folder, removed at exit.
std::string replay_games_dir(std::string_view bot_name);

}  // namespace env
