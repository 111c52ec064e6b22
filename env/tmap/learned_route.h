#pragma once
// A learned route through a game from the present situation: the "next" rows
// of runs that worked, walked one assumed success at a time, or "(done)" when
// the goal is reached from here.

#include <cstdint>
#include <string>
#include <string_view>

#include "env/tmap/tmap_table.h"

namespace env {

// Ends a route: the goal is reached from the situation.
inline constexpr std::string_view kRouteDone = "(done)";

// Index of the best "next" row for exactly this cause, or -1. A row needs a
// margin of min_margin, a command not expected to be blocked and a pay margin
// of -1 or more; the best has the largest pay margin, then pay score, then
// margin, and of equals the later row with a worked count not smaller.
int64_t tmap_next_step(const TmapTable& table, std::string_view goal_kind, std::string_view cause,
                       int64_t min_margin);

// Appends the learned route from the situation (the last command, "(start)"
// before the first, its status word and the situation class), one command per
// line, or the single line "(done)"; returns its number of lines (0: nothing
// appended). At most min(budget, 8) steps; a step repeated more than 4 times in
// a row (6 when it pays) ends the route. Only the class "ready" falls back to
// the cause without a class.
int64_t tmap_done_rows(std::string_view dir, std::string_view goal_kind, std::string_view command,
                       std::string_view status, std::string_view situation, int64_t min_margin, int64_t budget,
                       std::string& out);

}  // namespace env
