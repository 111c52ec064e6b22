/*
 * Decides how one chat message is handled and writes the trace the model reads. tmap_route_chat
 * turns the message into a key and counts its sphere keywords in cause_layer. It takes the keyword
 * label unless a proven chat_goal row supplies a learned route. It then picks a tool through
 * learned_next_step and tool_for and adds lut_recall's lines, and all three lookups read the one
 * table loaded per call. tmap_lut_recall runs only the recall step, over its own load of the
 * table.
 */
#include "env/tmap/chat_route.h"

#include <algorithm>
#include <array>
#include <vector>

#include "env/base/log_text.h"
#include "env/tmap/intent_route.h"
#include "env/tmap/row_relevance.h"
#include "env/tmap/tmap_expect.h"
#include "env/tmap/tmap_key.h"
#include "env/tmap/tmap_table.h"
#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/keywords.h"
#include "orlem/sphere/sphere_lookup.h"

namespace env {
namespace {

// A chat_next row's key must match the message key at least this much: the tests' 4 of 6 words
// (0.67) passes, and 3 of 8 words (0.375) does not.
constexpr double kNextStepThreshold = 0.52;
// Recall admits less similar causes than the next step does, so 3 of 5 words (0.6) counts here.
constexpr double kRecallThreshold = 0.45;
constexpr std::size_t kMaxRecallLines = 3;
// Start value for the best candidate; the first accepted row replaces it anyway, because next is
// still empty then.
constexpr __int128 kNoCandidate = -100000;

constexpr std::string_view kTraceHeader = "SPHERE 8-LAYER THINKING TRACE:\n";
constexpr std::string_view kRecallHeader =
    "THOUGHT-MAP LUT RECALL (verified cause -> path -> why from Sphere/VORN memory):\n";

// A learned step names its tool first; the first name it begins with counts.
constexpr std::array<std::string_view, 11> kStepTools = {
    "web_search", "web_fetch", "count_tally", "eval_expression", "zrc_run", "tier0_recall",
    "get_time", "self_info", "raror_kb", "vesk_kb", "channel_history"};

// Empty when the sphere is not ready, which leaves cause_layer at its defaults and gives
// word_overlap no tokens.
std::vector<orlem::SphereToken> key_tokens(std::string_view key) {
  if (!orlem::sphere_ready()) return {};
  return orlem::skill_keywords(key, false);
}

// How often the node stands as a tangent source; the sources are sorted.
int64_t tangents_from(int64_t node) {
  // lower_bound finds the first entry not below node, and the loop counts the run of equal
  // entries. With sources {0, 0, 1}, node 0 gives 2 and node 1 gives 1.
  const std::vector<int32_t>& sources = orlem::concept_sphere().tangent_src;
  const auto low = std::lower_bound(sources.begin(), sources.end(), node,
                                    [](int32_t source, int64_t value) { return source < value; });
  int64_t count = 0;
  for (auto at = low; at != sources.end() && *at == node; ++at) ++count;
  return count;
}

// Values for the L1 and L2 trace lines; the defaults are what an empty token list reports.
struct CauseLayer {
  std::string domain = "0.misc";
  int64_t s2_nodes = 0;
  int64_t c32 = -1;
  int64_t gf17_tangents = 0;
};

CauseLayer cause_layer(const std::vector<orlem::SphereToken>& tokens) {
  CauseLayer layer;
  if (tokens.empty()) return layer;  // also the case without a sphere
  // The default is cleared so that sphere_topic writes the domain into an empty string.
  layer.domain.clear();
  orlem::sphere_topic(tokens, layer.domain);
  for (const orlem::SphereToken& token : tokens) {
    // Tokens with a negative node are not in the sphere and add nothing.
    if (token.node < 0) continue;
    ++layer.s2_nodes;
    // c32 comes from the first known token only; -1 means no token is known.
    if (layer.c32 == -1) layer.c32 = orlem::sphere_node_cell(token.node, 32);
    layer.gf17_tangents += tangents_from(token.node);
  }
  return layer;
}

// The path of the best proven chat_next row for the route and a key like this
// one, skipping steps the table knows to be blocked for the route; empty when
// there is none.
std::string learned_next_step(const TmapTable& table, std::string_view route, std::string_view key,
                              const std::vector<orlem::SphereToken>& tokens) {
  std::string next;
  __int128 best_score = kNoCandidate;
  for (const TmapRow& row : table.rows) {
    if (table.text(row.kind) != "chat_next" || tmap_margin(row) < 1) continue;
    // The cause is route + "|" + key; a route never holds a bar but the key
    // (message text) may, so the route ends at the first bar.
    const std::string_view cause = table.text(row.cause);
    const std::size_t bar = cause.find('|');
    if (bar == std::string_view::npos || bar == 0 || cause.substr(0, bar) != route) continue;
    const std::string_view row_key = cause.substr(bar + 1);
    // An exact key match scores 1.0 without computing any overlap.
    const double sim = row_key == key ? 1.0 : orlem::word_overlap(tokens, key, row_key);
    // Written as a negation so that a NaN similarity is rejected too.
    if (!(sim >= kNextStepThreshold)) continue;
    const std::string_view path = table.text(row.path);
    // A step the expect rows mark as blocking for this route is dropped before ranking, so a
    // lower-ranked step can win.
    if (is_blocking_status(table, route, path)) continue;
    // Margin weighs a hundred times the score: margin 3 with score 0 gives 300, margin 2 with
    // score 150 gives 350 and wins. The strict comparison keeps the earlier row on a tie.
    const __int128 candidate = static_cast<__int128>(tmap_margin(row)) * 100 + row.score;
    if (next.empty() || candidate > best_score) {
      next.clear();
      // append_one_line keeps the stored path on one line, so a break inside it cannot start a new
      // trace line.
      base::append_one_line(path, next);
      best_score = candidate;
    }
  }
  return next;
}

// The checks run in order. exact_calc chooses between tally and evaluation from the message,
// seq_gen never takes a tool, and env_act in a game takes act. Other routes take their
// intent-table tool, and only after that does the learned step's leading tool name count. env_act
// outside a game skips the intent table. In the learned-step case the returned view is the
// kStepTools entry, not a view into next.
std::string_view tool_for(std::string_view route, std::string_view message, bool game, std::string_view next) {
  if (route == "exact_calc") return asks_for_tally(message) ? "count_tally" : "eval_expression";
  if (route == "seq_gen") return {};  // counting needs no tool, not even a learned one
  if (route == "env_act" && game) return "act";
  if (route != "env_act") {
    for (const IntentRoute& intent : kIntentRoutes) {
      if (intent.label == route && !intent.tool.empty()) return intent.tool;
    }
  }
  for (std::string_view tool : kStepTools) {
    if (next.starts_with(tool)) return tool;
  }
  return {};
}

// A pointer into table.rows with its similarity; it is valid only while that table lives.
struct RecallCandidate {
  const TmapRow* row;
  double sim;
};

// The recall section for the key over a loaded table.
int64_t lut_recall(const TmapTable& table, std::string_view key, const std::vector<orlem::SphereToken>& tokens,
                   std::string& out) {
  std::vector<RecallCandidate> candidates;
  for (const TmapRow& row : table.rows) {
    const std::string_view kind = table.text(row.kind);
    // Outcomes need a margin of at least 1, but lessons (chat_why) count at any margin.
    const bool proven_chat = kind == "chat" && tmap_margin(row) >= 1;
    if (!proven_chat && kind != "chat_why") continue;
    const std::string_view cause = table.text(row.cause);
    const double sim = cause == key ? 1.0 : orlem::word_overlap(tokens, key, cause);
    if (sim >= kRecallThreshold) candidates.push_back({&row, sim});
  }
  // stable_sort keeps table order among equal similarities, so of two 1.0 rows the earlier one
  // comes first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const RecallCandidate& a, const RecallCandidate& b) { return a.sim > b.sim; });
  const std::size_t lines = std::min(kMaxRecallLines, candidates.size());
  // Nothing, not even the header, is appended when no row qualifies.
  if (lines == 0) return 0;

  out += kRecallHeader;
  for (std::size_t i = 0; i < lines; ++i) {
    const TmapRow& row = *candidates[i].row;
    out += "- [";
    base::append_one_line(table.text(row.category), out);
    out += table.text(row.kind) == "chat_why" ? "] why: " : "] path: ";
    base::append_one_line(table.text(row.path), out);
    out += " (worked " + std::to_string(row.worked) + ", missed " + std::to_string(row.missed) + ")\n";
  }
  return static_cast<int64_t>(lines);
}

}  // namespace

int64_t tmap_route_chat(std::string_view dir, std::string_view name, std::string_view message, bool game,
                        std::string& route_out, std::string& tool_out, std::string& trace_out) {
  std::string key;
  tmap_key(message, true, key);
  // A message with an empty key skips the table entirely and leaves tool and trace untouched.
  if (key.empty()) {
    route_out += "direct_reason";
    return 0;
  }
  const std::vector<orlem::SphereToken> tokens = key_tokens(key);
  const CauseLayer cause = cause_layer(tokens);

  std::string label;
  tmap_classify_intent(name, message, game, label);
  // One load serves the learned route, the next step and the recall: nothing
  // writes the table between them.
  TmapTable table;
  tmap_load(dir, table);
  int64_t margin = kTmapNoRow;
  std::string lut_path;
  // An explicit label is never replaced by a learned route, so no chat_goal lookup runs for it.
  if (!is_explicit_intent(label)) {
    margin = tmap_row_score_in(table, "chat_goal", key, kChatRouteThreshold, lut_path);
  }
  const bool from_lut = margin >= 1;
  const std::string route = from_lut && !lut_path.empty() ? lut_path : label;
  route_out += route;

  // The next step is looked up under the final route, so a learned route also selects its own
  // chat_next rows.
  const std::string next = learned_next_step(table, route, key, tokens);
  const std::string_view tool = tool_for(route, message, game, next);
  tool_out += tool;

  std::string recall;
  const int64_t recalls = lut_recall(table, key, tokens, recall);
  trace_out += kTraceHeader;
  trace_out += "  [L1 Cause] domain=" + cause.domain + " s2_nodes=" + std::to_string(cause.s2_nodes) +
               " c32=" + std::to_string(cause.c32) + "\n";
  trace_out += "  [L2 Generation] gf17_tangents=" + std::to_string(cause.gf17_tangents) +
               " lut_recalls=" + std::to_string(recalls) + "\n";
  trace_out += "  [L3 Goal Seek] target=" + route + (from_lut ? " (from LUT)" : " (from Sphere anchors)") + "\n";
  trace_out += "  [L4 Identify Path] route=";
  // L4 shows the tool if there is one, else the learned step, else direct_synthesis.
  trace_out += !tool.empty() ? tool : !next.empty() ? std::string_view(next) : std::string_view("direct_synthesis");
  trace_out += "\n";
  trace_out += recall;
  // With no sphere the nodes count is 0, so the result is just the number of recall lines.
  return cause.s2_nodes + recalls;
}

int64_t tmap_lut_recall(std::string_view dir, std::string_view message, std::string& out) {
  std::string key;
  tmap_key(message, true, key);
  if (key.empty()) return 0;
  TmapTable table;
  tmap_load(dir, table);
  // Loads its own table, since this path runs without tmap_route_chat.
  return lut_recall(table, key, key_tokens(key), out);
}

}  // namespace env
