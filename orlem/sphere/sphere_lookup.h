#pragma once
// Questions answered against the process-wide concept sphere: the node of a
// word, its neighbourhood, its cube cell, the topic of a keyword list and the
// similarity of keywords. Only sphere_word_node and sphere_word_count may load
// the sphere; the others read it as it stands, and every node outside its
// tables counts as unknown.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlem {

// One keyword of a text, as skill_keywords makes it.
struct SphereToken {
  std::string word;     // lower case
  int64_t node = -1;    // sphere node; -1 when the sphere does not know the word
  double cutoff = 2.0;  // dot-product cutoff of the near-neighbour test; 2.0 is never reached
};

// The node of a word or phrase (hashed as given), -1 when unknown or when the
// sphere could not be loaded.
int64_t sphere_word_node(std::string_view word);

// The co-occurrence count of a word; 0 when unknown or without a sphere.
int64_t sphere_word_count(std::string_view word);

// The 21st largest dot product of the node with every node (itself included),
// or the smallest of all with fewer than 21 nodes: the similarity of its 20th
// nearest neighbour. Scans the whole sphere. 2.0 for a node outside the tables.
double sphere_nearest_nodes(int64_t node);

// The cube cell face * n * n + u * n + v of the node on a grid of n cells per
// side (faces +x, -x, +y, -y, +z, -z; ties go to x, then y). A zero vector, or
// a node outside the tables, gives cell 0.
int64_t sphere_node_cell(int64_t node, int64_t n);

// Appends the topic of the tokens: the cell on the 64 grid, ".", and the word
// of the rarest known token (the first of equal counts), or "0.misc".
void sphere_topic(const std::vector<SphereToken>& tokens, std::string& out);

// True when a tangent of either node ends in the other's cell.
bool graph_has_edge(int64_t a, int64_t b);

// 1.0 for equal words, words equal after dropping a plural "s" (4 bytes or
// more) or equal nodes; 0 with an unknown node; 0.7 for joined nodes or a dot
// product at or above a's cutoff; else 0. Not symmetric.
double sphere_similarity(const SphereToken& a, const SphereToken& b);

// As sphere_similarity but 0.8 for joined nodes, nodes in the same cell of the
// 32 grid, or a dot product of at least 0.998.
double sphere_cell_similarity(const SphereToken& a, const SphereToken& b);

// 0.5 * (mean best similarity of A's tokens in B + the same of B's in A); the
// token of A is always the first argument. 0 when either list is empty.
double sphere_set_similarity(const std::vector<SphereToken>& a, const std::vector<SphereToken>& b);

// 0.65 * forward + 0.35 * backward mean of the best cell similarities, A's
// token first. 0 when either list is empty.
double sphere_pair_score(const std::vector<SphereToken>& a, const std::vector<SphereToken>& b);

}  // namespace orlem
