#pragma once
// The thought-map row that best fits a text: among the rows of one kind, the
// one whose cause equals the key or overlaps it in words and concept-sphere
// meaning at or above a threshold.

#include <cstdint>
#include <string>
#include <string_view>

#include "env/tmap/tmap_table.h"

namespace env {

// No row qualified, from tmap_row_score.
inline constexpr int64_t kTmapNoRow = -1000;

// Thresholds of the two callers: goal rows of the run loop, chat routes.
inline constexpr double kGoalRowThreshold = 0.45;
inline constexpr double kChatRouteThreshold = 0.62;

// Loads <dir>/tmap.tsv and takes, among the rows of the kind, the one of the
// highest similarity to the key (1.0 for an equal cause, else word_overlap) at
// or above the threshold; of equal similarities the later row wins unless its
// margin is smaller. Appends its path to out (TAB, CR and LF as blanks: it goes
// into prompt lines) and returns its margin; -1000 and nothing appended when no
// row qualifies.
int64_t tmap_row_score(std::string_view dir, std::string_view kind, std::string_view key, double threshold,
                       std::string& out);

// The same over a loaded table.
int64_t tmap_row_score_in(const TmapTable& table, std::string_view kind, std::string_view key, double threshold,
                          std::string& out);

// Index of the row with exactly this kind and cause and the largest margin (of
// equal margins the later one wins unless its worked count is smaller), or -1.
int64_t tmap_lookup(const TmapTable& table, std::string_view kind, std::string_view cause);

}  // namespace env
