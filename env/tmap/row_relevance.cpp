/*
 * Picks thought-map rows of one kind. tmap_row_score loads the table on every call and hands it to
 * tmap_row_score_in, which ranks rows by similarity of cause to key and then by margin.
 * tmap_lookup needs an exact cause and ranks by margin and then worked count. Both scan each row
 * once and leave the table unchanged.
 */
#include "env/tmap/row_relevance.h"

#include <vector>

#include "env/base/log_text.h"
#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/keywords.h"

namespace env {

int64_t tmap_row_score(std::string_view dir, std::string_view kind, std::string_view key, double threshold,
                       std::string& out) {
  TmapTable table;
  tmap_load(dir, table);
  return tmap_row_score_in(table, kind, key, threshold, out);
}

int64_t tmap_row_score_in(const TmapTable& table, std::string_view kind, std::string_view key, double threshold,
                          std::string& out) {
  std::vector<orlem::SphereToken> keywords;
  // Without a ready concept sphere the keyword list stays empty, and word_overlap gets only the
  // raw key and cause.
  if (orlem::sphere_ready()) keywords = orlem::skill_keywords(key, false);

  int64_t best = -1;
  double best_sim = 0.0;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const TmapRow& row = table.rows[i];
    if (table.text(row.kind) != kind) continue;
    const std::string_view cause = table.text(row.cause);
    // An equal cause is taken as 1.0 without calling word_overlap, so it qualifies even at a
    // threshold of 0.99.
    const double sim = cause == key ? 1.0 : orlem::word_overlap(keywords, key, cause);
    if (!(sim >= threshold)) continue;  // a NaN never qualifies
    if (best >= 0) {
      if (sim < best_sim) continue;
      // Example: two rows of similarity 1.0 with margins 3 then 1 keep the first; margins 1 and 1
      // take the second.
      if (sim == best_sim && tmap_margin(row) < tmap_margin(table.rows[static_cast<std::size_t>(best)])) continue;
    }
    best = static_cast<int64_t>(i);
    best_sim = sim;
  }
  if (best < 0) return kTmapNoRow;
  const TmapRow& row = table.rows[static_cast<std::size_t>(best)];
  base::append_one_line(table.text(row.path), out);
  return tmap_margin(row);
}

int64_t tmap_lookup(const TmapTable& table, std::string_view kind, std::string_view cause) {
  int64_t best = -1;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const TmapRow& row = table.rows[i];
    if (table.text(row.kind) != kind || table.text(row.cause) != cause) continue;
    if (best >= 0) {
      const TmapRow& held = table.rows[static_cast<std::size_t>(best)];
      const int64_t margin = tmap_margin(row);
      const int64_t held_margin = tmap_margin(held);
      if (margin < held_margin || (margin == held_margin && row.worked < held.worked)) continue;
    }
    best = static_cast<int64_t>(i);
  }
  return best;
}

}  // namespace env
