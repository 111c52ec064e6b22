#pragma once
// What a game's thought map learned in earlier runs, as sections of the run's
// step prompt: the kinds of goal seen in the game, the moves that followed
// each situation, the newest confirmed lessons, and the commands never tried
// with the best-paying moves. Every call loads <dir>/tmap.tsv afresh, so rows
// written during the run show in later steps. Row texts are copied whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "env/tmap/tmap_table.h"

namespace env {

// Appends the paths of the first 12 distinct "goal" rows, joined by "; ", and
// returns how many; nothing at all for 0.
int64_t tmap_goal_rows(std::string_view dir, std::string& out);

// Index of the first "pay" row with this cause and path, or -1.
int64_t tmap_find_pay_row(const TmapTable& table, std::string_view cause, std::string_view path);

// Appends the "WHAT WORKED NEXT ..." section: the (at most 12) "next" rows of
// the goal kind that worked twice or more, most worked first, with their pay
// rows' counts and average; returns the number of move lines, and appends
// nothing for 0.
int64_t tmap_next_block(std::string_view dir, std::string_view goal_kind, std::string& out);

// Appends the "CAUSAL WHY LESSONS ..." section: the 5 newest "why" rows of the
// goal kind with a margin of 1 or more; nothing when there is none.
void tmap_why_block(std::string_view dir, std::string_view goal_kind, std::string& out);

// Appends the "GOAL SEEK ..." section: up to 7 of the command tokens (blank
// separated; a control label between angle brackets is one token) never tried
// for the goal kind, the 5 best-paying moves, and a warning once stalled is 4
// or more; nothing when there is none of the three.
void goal_seek_block(std::string_view dir, std::string_view goal_kind, std::string_view commands, int64_t stalled,
                     std::string& out);

}  // namespace env
