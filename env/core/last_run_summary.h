#pragma once
// A one-line reminder of the previous run in a game, from the game's last.tsv:
// one line of end time (unix seconds), goal, ended reason, commands sent and
// run facts, TAB-separated.

#include <cstddef>
#include <string>
#include <string_view>

#include "env/core/env_run.h"

namespace env {

// The record is one line; a last.tsv past this, or one that is no regular
// file, is refused (one log line) and gives no reminder.
inline constexpr std::size_t kLastRunMaxBytes = std::size_t{64} << 10;

// Appends "YOUR LAST RUN IN THIS GAME (the harness's own record, <m> min ago;
// goal: <goal>; it ended: <reason>): the only commands you sent were
// <commands>. <facts>" and LF, for the adapter's game in the adapter's games
// folder; nothing when there is no game, no readable record (see kLastRunMaxBytes), no time in it, or
// the record is 7 hours old or older.
void last_run_summary(const EnvAdapter& adapter, std::string_view bot_name, std::string& prompt);

}  // namespace env
