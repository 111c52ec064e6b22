/*
 * Answers lookups against concept_sphere(): words are hashed into open-addressing tables to find a
 * node or a count, node vectors give dot products and cube-face cells, and the sorted tangent
 * lists join nodes into a graph. The per-token similarities combine word equality, node equality,
 * graph edges and nearness, and the set scores average each token's best match in both directions.
 */
#include "orlem/sphere/sphere_lookup.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "orlem/sphere/concept_sphere.h"

namespace orlem {
namespace {

bool is_node(const ConceptSphere& sphere, int64_t node) {
  return node >= 0 && static_cast<uint64_t>(node) < sphere.node_x.size();
}

double dot(const ConceptSphere& s, int64_t a, int64_t b) {
  return static_cast<double>(s.node_x[a]) * s.node_x[b] + static_cast<double>(s.node_y[a]) * s.node_y[b] +
         static_cast<double>(s.node_z[a]) * s.node_z[b];
}

// A word of 4 or more bytes ending in "s" loses it.
std::string_view strip_s_stem(std::string_view word) {
  return word.size() >= 4 && word.back() == 's' ? word.substr(0, word.size() - 1) : word;
}

// Does a tangent of `from` end in `cell`? The tangents are sorted by source,
// so the run of `from` starts at the first source not below it.
bool has_tangent_into(const ConceptSphere& s, int64_t from, int32_t cell) {
  // A lower-bound search: low ends at the first index whose source is not below from, or at the
  // end.
  std::size_t low = 0;
  std::size_t high = s.tangent_src.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (s.tangent_src[middle] < from) low = middle + 1;
    else high = middle;
  }
  for (std::size_t i = low; i < s.tangent_src.size() && s.tangent_src[i] == from; ++i) {
    if (s.tangent_dst[i] == cell) return true;
  }
  return false;
}

// Probes one table for a hash; the slot, or -1 at an empty slot or after one
// full pass.
template <class Value>
int64_t table_find(const std::vector<uint32_t>& hashes, const std::vector<Value>& values, uint32_t hash) {
  if (hashes.empty()) return -1;
  // The mask acts as a modulus only for a power-of-two table size.
  const std::size_t mask = hashes.size() - 1;
  std::size_t slot = hash & mask;
  for (std::size_t step = 0; step < hashes.size(); ++step, slot = (slot + 1) & mask) {
    // A negative value marks an empty slot and ends the linear probe. Only hashes are compared, so
    // two words with the same hash share one slot.
    if (values[slot] < 0) return -1;
    if (hashes[slot] == hash) return static_cast<int64_t>(slot);
  }
  return -1;
}

// score always gets A's token first and B's second, in both passes; best starts at 0, so a token
// with no match adds 0.
template <class Score>
void best_matches(const std::vector<SphereToken>& a, const std::vector<SphereToken>& b, Score score,
                  double& forward, double& backward) {
  forward = 0;
  backward = 0;
  for (const SphereToken& x : a) {
    double best = 0;
    for (const SphereToken& y : b) best = std::max(best, score(x, y));
    forward += best;
  }
  for (const SphereToken& y : b) {
    double best = 0;
    for (const SphereToken& x : a) best = std::max(best, score(x, y));
    backward += best;
  }
}

}  // namespace

int64_t sphere_word_node(std::string_view word) {
  if (!sphere_ready()) return -1;
  const ConceptSphere& s = concept_sphere();
  const int64_t slot = table_find(s.word_slots, s.node_slots, sphere_word_hash(word));
  return slot < 0 ? -1 : s.node_slots[slot];
}

int64_t sphere_word_count(std::string_view word) {
  if (!sphere_ready()) return 0;
  const ConceptSphere& s = concept_sphere();
  const int64_t slot = table_find(s.count_slots, s.count_values, sphere_word_hash(word));
  return slot < 0 ? 0 : s.count_values[slot];
}

double sphere_nearest_nodes(int64_t node) {
  const ConceptSphere& s = concept_sphere();
  if (!is_node(s, node)) return 2.0;
  constexpr std::size_t kKept = 21;
  std::array<double, kKept> kept;  // ascending
  // With 7 nodes whose dot products are all above -2.0, those 7 end in kept[14..20], and kept[21 -
  // 7] is the smallest of them.
  kept.fill(-2.0);
  const int64_t nodes = static_cast<int64_t>(s.node_x.size());
  for (int64_t i = 0; i < nodes; ++i) {
    const double d = dot(s, node, i);
    // The negated test also skips a NaN dot product.
    if (!(d > kept[0])) continue;
    // Drop the smallest and slide d down to its place.
    std::size_t at = 0;
    while (at + 1 < kKept && kept[at + 1] < d) {
      kept[at] = kept[at + 1];
      ++at;
    }
    kept[at] = d;
  }
  const int64_t k = std::clamp<int64_t>(nodes, 1, kKept);
  return kept[kKept - k];
}

int64_t sphere_node_cell(int64_t node, int64_t n) {
  const ConceptSphere& s = concept_sphere();
  if (!is_node(s, node) || n < 1) return 0;
  const double x = s.node_x[node];
  const double y = s.node_y[node];
  const double z = s.node_z[node];
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const double az = std::fabs(z);
  int64_t face = 0;
  double u = 0;
  double v = 0;
  double major = 0;
  if (ax >= ay && ax >= az) {
    face = x >= 0 ? 0 : 1;
    major = ax;
    u = y;
    v = z;
  } else if (ay >= az) {
    face = y >= 0 ? 2 : 3;
    major = ay;
    u = x;
    v = z;
  } else {
    face = z >= 0 ? 4 : 5;
    major = az;
    u = x;
    v = y;
  }
  // A zero vector (and anything not finite) has no face to project on: cell 0,
  // without dividing.
  if (!(major > 0) || !std::isfinite(major) || !std::isfinite(u) || !std::isfinite(v)) return 0;
  // Worked for n = 64: half is 32, so c / major of -1 gives cell 0, 0 gives 32, 0.5 gives 48, and
  // 1 gives 64, clamped to 63.
  const double half = static_cast<double>(n) * 0.5;
  const auto grid = [&](double c) {
    const double cell = std::floor((c / major + 1) * half);
    return static_cast<int64_t>(std::clamp(cell, 0.0, static_cast<double>(n - 1)));
  };
  // Each face has n * n cells, so results run from 0 to 6n² - 1; node (1, 0.5, 0) on the 64 grid
  // is face 0, giving 0 + 48 * 64 + 32 = 3104.
  return face * n * n + grid(u) * n + grid(v);
}

void sphere_topic(const std::vector<SphereToken>& tokens, std::string& out) {
  const SphereToken* kept = nullptr;
  int64_t kept_count = 0;
  for (const SphereToken& token : tokens) {
    if (token.node < 0) continue;
    const int64_t count = sphere_word_count(token.word);
    // The strict < keeps the first of equal counts; a known token with count 0 wins over any with
    // a positive count.
    if (kept == nullptr || count < kept_count) {
      kept = &token;
      kept_count = count;
    }
  }
  if (kept == nullptr) {
    out += "0.misc";
    return;
  }
  // For a kept node at (1, 0.5, 0) with word dog this appends "3104.dog".
  out += std::to_string(sphere_node_cell(kept->node, 64));
  out += '.';
  out += kept->word;
}

bool graph_has_edge(int64_t a, int64_t b) {
  const ConceptSphere& s = concept_sphere();
  if (!is_node(s, a) || !is_node(s, b)) return false;
  // Each node is looked up as a tangent source; the target is the other node's cell, not the node
  // itself.
  return has_tangent_into(s, a, s.node_cell[b]) || has_tangent_into(s, b, s.node_cell[a]);
}

double sphere_similarity(const SphereToken& a, const SphereToken& b) {
  // Example: cats and cat both become cat and score 1.0, while dos keeps its s because it has only
  // 3 bytes.
  if (a.word == b.word || strip_s_stem(a.word) == strip_s_stem(b.word)) return 1.0;
  if (a.node < 0 || b.node < 0) return 0;
  if (a.node == b.node) return 1.0;
  const ConceptSphere& s = concept_sphere();
  if (!is_node(s, a.node) || !is_node(s, b.node)) return 0;
  if (graph_has_edge(a.node, b.node)) return 0.7;
  // Only a's cutoff is used, so swapping a and b can change the answer.
  if (dot(s, a.node, b.node) >= a.cutoff) return 0.7;
  return 0;
}

double sphere_cell_similarity(const SphereToken& a, const SphereToken& b) {
  if (a.word == b.word || strip_s_stem(a.word) == strip_s_stem(b.word)) return 1.0;
  if (a.node < 0 || b.node < 0) return 0;
  if (a.node == b.node) return 1.0;
  const ConceptSphere& s = concept_sphere();
  if (!is_node(s, a.node) || !is_node(s, b.node)) return 0;
  if (graph_has_edge(a.node, b.node)) return 0.8;
  if (sphere_node_cell(a.node, 32) == sphere_node_cell(b.node, 32)) return 0.8;
  if (dot(s, a.node, b.node) >= 0.998) return 0.8;
  return 0;
}

double sphere_set_similarity(const std::vector<SphereToken>& a, const std::vector<SphereToken>& b) {
  if (a.empty() || b.empty()) return 0;
  double forward = 0;
  double backward = 0;
  best_matches(a, b, sphere_similarity, forward, backward);
  // Example: A with best scores 1.0 and 0 against a one-token B whose best is 1.0 gives 0.5 * (0.5
  // + 1.0) = 0.75.
  return 0.5 * (forward / static_cast<double>(a.size()) + backward / static_cast<double>(b.size()));
}

double sphere_pair_score(const std::vector<SphereToken>& a, const std::vector<SphereToken>& b) {
  if (a.empty() || b.empty()) return 0;
  double forward = 0;
  double backward = 0;
  best_matches(a, b, sphere_cell_similarity, forward, backward);
  // The same example weighs the forward mean more: 0.65 * 0.5 + 0.35 * 1.0 = 0.675.
  return 0.65 * forward / static_cast<double>(a.size()) + 0.35 * backward / static_cast<double>(b.size());
}

}  // namespace orlem
