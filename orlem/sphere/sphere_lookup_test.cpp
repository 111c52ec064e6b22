/*
 * Tests the concept-sphere lookups against a small sphere built from tables. Lookup's SetUp
 * installs lookup_spec() before every test, and tests that need other geometry install their own
 * sphere over it. The tests check node cells, word nodes and counts, the nearest-node threshold,
 * tangent edges, token and list similarities, and the topic string. The NoSphere test installs an
 * empty sphere and expects each lookup to answer as it would for an unknown word.
 */
#include "orlem/sphere/sphere_lookup.h"

#include <cmath>

#include <gtest/gtest.h>

#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/sphere_test_support.h"

namespace orlem {
namespace {

using sphere_test::SphereSpec;

// Nodes by name, so the rows below read as geometry.
enum Node : int32_t {
  kPlusX,      // (1, 0, 0)
  kMinusZ,     // (0, 0, -1)
  kSlanted,    // (0.6, 0.8, 0)
  kZero,       // (0, 0, 0)
  kMinusX,     // (-1, 0, 0)
  kXyTie,      // (1, 1, 0)
  kYzTie,      // (0, 1, 1)
  // kCellA and kCellB separate the same-cell rule from the dot rule, and kEdgeLeft and kEdgeRight
  // separate the dot rule from the cell rule; the Similarity test asserts both layouts before it
  // runs its rows.
  kCellA,      // (1, 0.001, 0.001): same 32-cell as kCellB, dot below 0.998
  kCellB,      // (1, 0.061, 0.061)
  kEdgeLeft,   // (1, 0.062, 0): dot with kEdgeRight near 1, neighbouring 32-cells
  kEdgeRight,  // (1, 0.063, 0)
  // The two x values sit on either side of 0.998 in float, so the 0.998 dot threshold is tested at
  // its exact edge against kPlusX.
  kDotAt,      // x is the first float >= 0.998
  kDotBelow,   // x is the float just below 0.998
  kFar,        // (0, 1, 0)
  kNodeCount
};

SphereSpec lookup_spec() {
  SphereSpec spec;
  spec.xyz = {1, 0, 0,     0, 0, -1,        0.6f, 0.8f, 0,   0, 0, 0,   -1, 0, 0,
              1, 1, 0,     0, 1, 1,         1, 0.001f, 0.001f,          1, 0.061f, 0.061f,
              1, 0.062f, 0, 1, 0.063f, 0,   0.9980000257492065f, 0.06321313977241516f, 0,
              0.9979999661445618f, 0.06321408599615097f, 0,              0, 1, 0};
  // Node i lies in cell 1000 + i, so a tangent's destination cell names its node as 1000 + node.
  for (int32_t i = 0; i < kNodeCount; ++i) spec.cells.push_back(1000 + i);
  // One tangent only: from kFar into the cell of kMinusZ.
  spec.tangents = {{kFar, 1000 + kMinusZ}};
  // dog and hound share kPlusX for the same-node row; far has a node but no count entry.
  spec.words = {{"zebra", kSlanted}, {"animal", kMinusZ}, {"dog", kPlusX}, {"hound", kPlusX}, {"far", kFar}};
  // zebra is the rarest counted word, and animal and dog tie at 40 so the topic test can check
  // that the first of equal counts wins.
  spec.counts = {{"zebra", 3}, {"animal", 40}, {"dog", 40}};
  return spec;
}

struct Lookup : ::testing::Test {
  // ASSERT in SetUp stops the test when sphere_build refuses the spec.
  void SetUp() override { ASSERT_TRUE(sphere_test::install_spec(lookup_spec())); }
};

// The rows treat the default cutoff 2.0 as one that no dot product reaches, so a token built
// without a cutoff never passes the dot test.
SphereToken token(const char* word, int64_t node, double cutoff = 2.0) { return {word, node, cutoff}; }

TEST_F(Lookup, NodeCells) {
  struct Row {
    const char* label;
    int64_t node;
    int64_t n;
    int64_t cell;
  };
  // Expected cells fit face * n * n + u * n + v with u and v at n / 2 on an axis: -z on 64 is 5 *
  // 4096 + 32 * 64 + 32 = 22560 and +x on 17 is 8 * 17 + 8 = 144; a zero vector or a node outside
  // the tables gives cell 0.
  const Row rows[] = {
      {"+x on 64", kPlusX, 64, 2080},
      {"-z on 64", kMinusZ, 64, 22560},
      {"slanted on 32", kSlanted, 32, 2960},
      {"+x on 17", kPlusX, 17, 144},
      {"-x on 64", kMinusX, 64, 4096 + 32 * 64 + 32},
      {"x before y on a tie, u clamped", kXyTie, 64, 63 * 64 + 32},
      {"y before z on a tie", kYzTie, 64, 2 * 4096 + 32 * 64 + 63},
      {"zero vector", kZero, 64, 0},
      {"node past the tables", kNodeCount, 64, 0},
      {"negative node", -1, 64, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(sphere_node_cell(row.node, row.n), row.cell) << row.label;
}

TEST_F(Lookup, WordsAndCounts) {
  EXPECT_EQ(sphere_word_node("zebra"), kSlanted);
  EXPECT_EQ(sphere_word_node("Zebra"), -1) << "hashed as given";
  EXPECT_EQ(sphere_word_count("animal"), 40);
  EXPECT_EQ(sphere_word_count("far"), 0) << "no count entry";
}

TEST_F(Lookup, NearestNodesOfAFewNodes) {
  // Positional spec with no words, three nodes +x, +y and -x, cells 0 to 2, and no tangents or
  // counts; from node 0 the smallest dot is -1, against -x.
  ASSERT_TRUE(sphere_test::install_spec({{}, {1, 0, 0, 0, 1, 0, -1, 0, 0}, {0, 1, 2}, {}, {}}));
  EXPECT_EQ(sphere_nearest_nodes(0), -1.0) << "fewer than 21 nodes: the smallest dot product";
  EXPECT_EQ(sphere_nearest_nodes(7), 2.0) << "no such node";
}

TEST_F(Lookup, NearestNodesIsThe21stLargestDot) {
  SphereSpec spec;
  // Thirty unit vectors 5 degrees apart on the xy plane, from 0 to 145 degrees.
  for (int i = 0; i < 30; ++i) {
    const double angle = i * 5.0 * M_PI / 180;
    spec.xyz.insert(spec.xyz.end(), {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0});
    spec.cells.push_back(i);
  }
  ASSERT_TRUE(sphere_test::install_spec(spec));
  // From the end of the arc: itself, then one neighbour every 5 degrees. From
  // its middle, neighbours on both sides, each counted.
  EXPECT_NEAR(sphere_nearest_nodes(0), std::cos(100 * M_PI / 180), 1e-6);
  EXPECT_NEAR(sphere_nearest_nodes(15), std::cos(50 * M_PI / 180), 1e-6);
}

TEST_F(Lookup, GraphEdgesGoBothWays) {
  // The only tangent runs from kFar into kMinusZ's cell, yet the edge is reported in both
  // directions; a node past the tables has no edges.
  EXPECT_TRUE(graph_has_edge(kFar, kMinusZ));
  EXPECT_TRUE(graph_has_edge(kMinusZ, kFar));
  EXPECT_FALSE(graph_has_edge(kPlusX, kSlanted));
  EXPECT_FALSE(graph_has_edge(kFar, kNodeCount));
}

TEST_F(Lookup, Similarity) {
  struct Row {
    const char* label;
    SphereToken a;
    SphereToken b;
    double similarity;
    double cell_similarity;
  };
  // The rows expect similarity 0.7 for a tangent or for a dot at or above a's cutoff, and cell
  // similarity 0.8 for a tangent, a shared 32-cell or a dot of at least 0.998. Equal words and
  // equal nodes give 1.0 on both, and a plural matches only when dropping one final s from a word
  // longer than 3 bytes makes the pair equal.
  const Row rows[] = {
      {"equal words", token("zebra", kSlanted), token("zebra", -1), 1.0, 1.0},
      {"plural stem, both unknown", token("apples", -1), token("apple", -1), 1.0, 1.0},
      {"cats and cat", token("cats", -1), token("cat", -1), 1.0, 1.0},
      {"3-byte words keep their s", token("bus", -1), token("bu", -1), 0, 0},
      {"both lose an s", token("glass", -1), token("glas", -1), 0, 0},
      {"an unknown node", token("dog", kPlusX), token("cat", -1), 0, 0},
      {"same node", token("dog", kPlusX), token("hound", kPlusX), 1.0, 1.0},
      {"joined by a tangent", token("animal", kMinusZ), token("far", kFar), 0.7, 0.8},
      {"unrelated", token("dog", kPlusX), token("zebra", kSlanted), 0, 0},
      {"cutoff 2.0 never passes", token("x", kEdgeLeft), token("y", kEdgeRight), 0, 0.8},
      {"dot at a's cutoff", token("x", kEdgeLeft, 0.9), token("y", kEdgeRight), 0.7, 0.8},
      {"same 32-cell, dot below 0.998", token("x", kCellA, 0.999), token("y", kCellB), 0, 0.8},
      {"dot at 0.998", token("x", kPlusX), token("y", kDotAt), 0, 0.8},
      {"dot just below 0.998", token("x", kPlusX), token("y", kDotBelow), 0, 0},
  };
  const ConceptSphere& s = concept_sphere();
  // These asserts check that the float table puts the fixture nodes where the rows assume, so a
  // failing row is not a layout mistake.
  ASSERT_GE(static_cast<double>(s.node_x[kDotAt]), 0.998);
  ASSERT_LT(static_cast<double>(s.node_x[kDotBelow]), 0.998);
  ASSERT_NE(sphere_node_cell(kPlusX, 32), sphere_node_cell(kDotAt, 32));
  ASSERT_EQ(sphere_node_cell(kCellA, 32), sphere_node_cell(kCellB, 32));
  ASSERT_NE(sphere_node_cell(kEdgeLeft, 32), sphere_node_cell(kEdgeRight, 32));
  for (const Row& row : rows) {
    EXPECT_EQ(sphere_similarity(row.a, row.b), row.similarity) << row.label;
    EXPECT_EQ(sphere_cell_similarity(row.a, row.b), row.cell_similarity) << row.label;
  }
  // With the pair swapped, kEdgeRight comes first and its default 2.0 applies.
  EXPECT_EQ(sphere_similarity(token("y", kEdgeRight), token("x", kEdgeLeft, 0.9)), 0) << "b's cutoff is not used";
}

TEST_F(Lookup, ListScores) {
  const std::vector<SphereToken> x = {token("dog", kPlusX)};
  const std::vector<SphereToken> xy = {token("dog", kPlusX), token("zebra", kSlanted)};
  const std::vector<SphereToken> other = {token("far", kFar), token("tree", -1)};
  // Both pair scores fit 0.65 times the matched share of the first list plus 0.35 times that of
  // the second: 0.65 * 1 + 0.35 * 0.5 = 0.825 for x against xy. Set similarity fits the mean of
  // the two shares, and an empty side gives 0.
  EXPECT_DOUBLE_EQ(sphere_pair_score(x, xy), 0.825);
  EXPECT_DOUBLE_EQ(sphere_pair_score(xy, x), 0.65 * 0.5 + 0.35);
  EXPECT_DOUBLE_EQ(sphere_set_similarity(xy, xy), 1.0);
  EXPECT_DOUBLE_EQ(sphere_set_similarity(x, xy), 0.5 * (1.0 + 0.5));
  EXPECT_EQ(sphere_set_similarity(x, other), 0);
  EXPECT_EQ(sphere_set_similarity(x, {}), 0);
  EXPECT_EQ(sphere_pair_score({}, x), 0);
}

TEST_F(Lookup, TopicIsTheRarestKnownWord) {
  struct Row {
    const char* label;
    std::vector<SphereToken> tokens;
    std::string topic;
  };
  // A topic is the chosen token's 64-cell, a dot and its word, taking the lowest count and 0.misc
  // when no token is known; sphere_topic appends, so the kept| prefix must survive.
  const Row rows[] = {
      {"rarest wins", {token("animal", kMinusZ), token("zebra", kSlanted)},
       std::to_string(sphere_node_cell(kSlanted, 64)) + ".zebra"},
      {"first of equal counts", {token("animal", kMinusZ), token("dog", kPlusX)}, "22560.animal"},
      {"unknown tokens skipped", {token("tree", -1), token("dog", kPlusX)}, "2080.dog"},
      {"nothing known", {token("tree", -1)}, "0.misc"},
      {"no tokens", {}, "0.misc"},
  };
  for (const Row& row : rows) {
    std::string out = "kept|";
    sphere_topic(row.tokens, out);
    EXPECT_EQ(out, "kept|" + row.topic) << row.label;
  }
}

TEST(NoSphere, LookupsAnswerAsForUnknownWords) {
  sphere_test::install_no_sphere();
  EXPECT_EQ(sphere_word_node("zebra"), -1);
  EXPECT_EQ(sphere_word_count("zebra"), 0);
  EXPECT_EQ(sphere_node_cell(0, 64), 0);
  EXPECT_EQ(sphere_nearest_nodes(0), 2.0);
  EXPECT_FALSE(graph_has_edge(0, 0));
  // Without a sphere, node numbers still compare: equal nodes give cell similarity 1.0 even though
  // no node exists.
  EXPECT_EQ(sphere_cell_similarity(token("a", 0), token("b", 0)), 1.0) << "same node number";
  EXPECT_EQ(sphere_similarity(token("a", 0), token("b", 1)), 0);
}

}  // namespace
}  // namespace orlem
