#pragma once
// A one-line reminder of the previous run in a game, from the game's last.tsv:
// one line of end time (unix seconds), goal, ended reason, commands sent and
// run facts, TAB-separated.

#include <string>
#include <string_view>

#include "env/core/env_run.h"

namespace env {

// Appends "YOUR LAST RUN IN THIS GAME (the harness's own record, <m> min ago;
// goal: <goal>; it ended: <reason>): the only commands you sent were
// <commands>. <facts>" and LF, for the adapter's game in the adapter's games
// folder; nothing when there is no game, no readable record, no time in it, or
// the record is 7 hours old or older.
void last_run_summary(const EnvAdapter& adapter, std::string_view bot_name, std::string& prompt);

}  // namespace env
