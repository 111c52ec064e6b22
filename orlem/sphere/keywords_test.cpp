/*
 * Checks skill_keywords and word_overlap against a seven-word test sphere that the fixture
 * installs before each test, and once with no sphere installed. describe flattens a token list
 * into word:node pairs, so each table row compares one expected string and prints its label on
 * failure.
 */
#include "orlem/sphere/keywords.h"

#include <gtest/gtest.h>

#include "orlem/sphere/sphere_test_support.h"

namespace orlem {
namespace {

std::string describe(const std::vector<SphereToken>& tokens) {
  std::string out;
  for (const SphereToken& t : tokens) {
    if (!out.empty()) out += ' ';
    out += t.word + ":" + std::to_string(t.node);
    // A cutoff other than the default 2.0 shows that a near-neighbour cutoff was filled in.
    if (t.cutoff != 2.0) out += ":cut";
  }
  return out;
}

// Node 0 "car", 1 "engine", 2 "dog", 3 the phrase "car engine", 4 the phrase
// written together "whatis", 5 "x car", 6 "hello".
sphere_test::SphereSpec keyword_spec() {
  sphere_test::SphereSpec spec;
  // Phrases are stored here with their space, while the expected tokens below write them joined,
  // such as carengine:3.
  spec.words = {{"car", 0}, {"engine", 1}, {"dog", 2}, {"car engine", 3}, {"whatis", 4}, {"x car", 5}, {"hello", 6}};
  for (int i = 0; i < 7; ++i) {
    // Node i sits at (1, i, 0) with cell i, so every node has its own vector and cell.
    spec.xyz.insert(spec.xyz.end(), {1, static_cast<float>(i), 0});
    spec.cells.push_back(i);
  }
  return spec;
}

struct Keywords : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(sphere_test::install_spec(keyword_spec())); }
};

TEST_F(Keywords, SingleWordsThenPhrases) {
  struct Row {
    const char* label;
    const char* text;
    const char* tokens;
  };
  // The expected strings show that "the" is dropped while don't and STOP stay with node -1, that
  // car's loses its 's, that dos (3 bytes) keeps its s, and that repeats are kept.
  const Row rows[] = {
      {"stop word, possessive, phrase", "Don't STOP the car's engine!", "don't:-1 stop:-1 car:0 engine:1 carengine:3"},
      {"edges trimmed", "--'hello'--", "hello:6"},
      {"plural falls back to the singular node", "Dogs", "dogs:2"},
      {"3-byte plural keeps its s", "dos", "dos:-1"},
      {"short raw token still forms phrases", "x's car", "car:0 xcar:5"},
      {"lone apostrophe-s", "'s", ""},
      {"only stop words, phrase written together", "nevo, what is this?", "whatis:4"},
      {"multi-byte characters separate", "caf\xc3\xa9 engine", "caf:-1 engine:1"},
      {"repeats kept", "dog dog", "dog:2 dog:2"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(describe(skill_keywords(row.text, false)), row.tokens) << row.label;
}

TEST_F(Keywords, CutoffsOnlyWhenAskedAndKnown) {
  // Asked for cutoffs, only the known word gets one; tree keeps the default.
  const std::vector<SphereToken> tokens = skill_keywords("car tree", true);
  EXPECT_EQ(describe(tokens), "car:0:cut tree:-1");
  // Every test node gives node 0 a dot product of 1, and with fewer than 21 nodes the cutoff is
  // the smallest of them, so this expects 1.0.
  EXPECT_DOUBLE_EQ(tokens[0].cutoff, sphere_nearest_nodes(0));
}

TEST_F(Keywords, WordOverlap) {
  struct Row {
    const char* label;
    std::vector<SphereToken> tokens_a;
    const char* a;
    const char* b;
    double overlap;
  };
  // "a b c" and "b c d" share 2 of 4 distinct words, giving 0.5; the pair-score rows expect
  // whichever of the ratio and the pair score is higher.
  const Row rows[] = {
      {"plain ratio", {}, "a b c", "b c d", 0.5},
      {"repeats and white space", {}, "a\ta  b", "b\r\na", 1.0},
      {"case counts in the ratio", {}, "Hello", "hello", 0},
      {"pair score of lower-cased keywords", {{"hello", 6, 2.0}}, "Hello", "hello", 1.0},
      {"empty second text", {{"hello", 6, 2.0}}, "hello", "", 0},
      {"ratio wins over a lower pair score", {{"zzz", -1, 2.0}}, "zzz aaa", "zzz aaa", 1.0},
  };
  for (const Row& row : rows) EXPECT_DOUBLE_EQ(word_overlap(row.tokens_a, row.a, row.b), row.overlap) << row.label;
}

TEST(KeywordsWithoutSphere, NoNodesNoPhrasesPlainRatio) {
  sphere_test::install_no_sphere();
  // Without a sphere no phrase token is formed and no token gets a cutoff, even though cutoffs are
  // asked for.
  EXPECT_EQ(describe(skill_keywords("Don't STOP the car's engine!", true)), "don't:-1 stop:-1 car:-1 engine:-1");
  EXPECT_DOUBLE_EQ(word_overlap({{"hello", -1, 2.0}}, "Hello", "hello"), 0);
}

}  // namespace
}  // namespace orlem
