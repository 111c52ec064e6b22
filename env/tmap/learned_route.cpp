/*
 * Builds a route of commands from the thought map's "next" rows. tmap_next_step picks the best row
 * for one exact cause. tmap_done_rows loads the table, takes that step, then assumes it succeeded
 * (status "ok", situation "ready") to form the next cause. Rows are filtered by margin, by
 * is_blocking_status and by the margin of their pay row, and ranked by beats. The walk stops at
 * "(done)", when no step is found, at the step budget, or when one command repeats too often.
 */
#include "env/tmap/learned_route.h"

#include <algorithm>
#include <cstddef>

#include "env/tmap/move_outcome.h"
#include "env/tmap/run_sections.h"
#include "env/tmap/tmap_expect.h"

namespace env {
namespace {

constexpr int64_t kMaxSteps = 8;
constexpr int64_t kMaxRepeats = 4;
constexpr int64_t kMaxPayingRepeats = 6;
// A pay margin of -1 is still accepted. -2 or lower drops the step.
constexpr int64_t kMinPayMargin = -1;

struct Pay {
  int64_t margin = 0;
  int64_t score = 0;
};

// Margin and score of the move's pay row; both 0 when it has none.
Pay pay_of(const TmapTable& table, std::string_view cause, std::string_view path) {
  const int64_t i = tmap_find_pay_row(table, cause, path);
  if (i < 0) return {};
  const TmapRow& row = table.rows[static_cast<std::size_t>(i)];
  return {tmap_margin(row), row.score};
}

// True when the candidate row beats the held one.
bool beats(const TmapRow& row, Pay pay, const TmapRow& held, Pay held_pay) {
  if (pay.margin != held_pay.margin) return pay.margin > held_pay.margin;
  if (pay.score != held_pay.score) return pay.score > held_pay.score;
  const int64_t margin = tmap_margin(row);
  const int64_t held_margin = tmap_margin(held);
  if (margin != held_margin) return margin > held_margin;
  // Because of ">=", a later row with the same worked count replaces the one held. Rows are
  // scanned in table order, so the later row wins ties.
  return row.worked >= held.worked;
}

}  // namespace

int64_t tmap_next_step(const TmapTable& table, std::string_view goal_kind, std::string_view cause,
                       int64_t min_margin) {
  int64_t best = -1;
  Pay best_pay;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const TmapRow& row = table.rows[i];
    if (table.text(row.kind) != "next" || table.text(row.cause) != cause) continue;
    if (tmap_margin(row) < min_margin) continue;
    const std::string_view path = table.text(row.path);
    // "(done)" skips the blocking test, so an expect row for it can never hide the end of a route.
    if (path != kRouteDone && is_blocking_status(table, goal_kind, path)) continue;
    const Pay pay = pay_of(table, cause, path);
    if (pay.margin < kMinPayMargin) continue;
    if (best < 0 || beats(row, pay, table.rows[static_cast<std::size_t>(best)], best_pay)) {
      best = static_cast<int64_t>(i);
      best_pay = pay;
    }
  }
  return best;
}

int64_t tmap_done_rows(std::string_view dir, std::string_view goal_kind, std::string_view command,
                       std::string_view status, std::string_view situation, int64_t min_margin, int64_t budget,
                       std::string& out) {
  TmapTable table;
  tmap_load(dir, table);
  std::string cmd(command), st(status), sit(situation), last;
  int64_t repeats = 0;
  int64_t lines = 0;
  for (int64_t step = 0; step < std::min(budget, kMaxSteps); ++step) {
    std::string cause;
    tmap_step_cause(goal_kind, cmd, st, cause);
    // The situation class ends the cause, as in "fight|look|ok|ready".
    if (!sit.empty()) cause += "|" + sit;
    int64_t i = tmap_next_step(table, goal_kind, cause, min_margin);
    // Only "ready" retries without the class. The first step from "(start)" with an empty status
    // and situation uses the cause "fight|(start)|".
    if (i < 0 && sit == "ready") {
      cause.clear();
      tmap_step_cause(goal_kind, cmd, st, cause);
      i = tmap_next_step(table, goal_kind, cause, min_margin);
    }
    if (i < 0) break;
    const std::string path(table.text(table.rows[static_cast<std::size_t>(i)].path));
    if (path == kRouteDone) {
      // "(done)" is written only as the first line. After other steps it just ends the route.
      if (lines == 0) {
        out += kRouteDone;
        out += '\n';
        lines = 1;
      }
      break;
    }
    // Trace for a self-loop on "attack" with no paying row: steps one to four set repeats from 1
    // to 4, and the fifth makes it 5, which is over 4, so four lines are written. With a pay score
    // of 500, six lines are written.
    if (path == last) {
      ++repeats;
      const int64_t cap = pay_of(table, cause, path).score > 0 ? kMaxPayingRepeats : kMaxRepeats;
      if (repeats > cap) break;
    } else {
      last = path;
      repeats = 1;
    }
    out += path;
    out += '\n';
    ++lines;
    // The chosen command becomes the next cause's command, assumed to work in a ready situation.
    cmd = path;
    st = "ok";
    sit = "ready";
  }
  return lines;
}

}  // namespace env
