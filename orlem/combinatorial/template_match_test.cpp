/*
 * Runs the keyword cascade over a table of requests and checks every field of each match. It then
 * checks that the hue and cube place come from the chosen template, even for a request that
 * matched nothing.
 */
#include "orlem/combinatorial/template_match.h"

#include <gtest/gtest.h>

#include "orlem/sphere/sphere_test_support.h"

namespace orlem {
namespace {

TEST(MatchTemplateFamily, CascadeTable) {
  sphere_test::install_no_sphere();
  struct Row {
    const char* label;
    std::string request;
    bool matched;
    int64_t template_id, signature, guard, alt, link, depth, verify;
  };
  // "which model are you" finds "mod" inside "model", because keywords have no word boundaries.
  // "VERIFY the gf17 thing" folds case for both the verify word and the group keyword; with no
  // trit, pair or pack it falls to the gf17 group's last row, template 101, at depth 2 plus 2. "a
  // test of gcd" reaches the gcd single with verify_level 2.
  const Row rows[] = {
      {"vowel: byte strings", "count the vowels", true, 110, 4, 4, 1, 1, 5, 1},
      {"array and xor: integer slices", "xor over an array", true, 125, 8, 7, 1, 1, 5, 1},
      {"xor and bit: bits group", "xor each bit", true, 125, 8, 7, 1, 1, 4, 1},
      {"ascii: the byte-string group's last row", "ASCII please", true, 115, 4, 4, 1, 1, 5, 1},
      {"mod inside model", "which model are you", true, 105, 2, 3, 9, 9, 5, 1},
      {"no keyword", "hello there", false, 104, 3, 1, 1, 1, 5, 1},
      {"empty request", "", false, 104, 3, 1, 1, 1, 5, 1},
      {"verify in capitals with gf17", "VERIFY the gf17 thing", true, 101, 1, 2, 2, 1, 4, 2},
      {"trit", "a trit step", true, 103, 1, 1, 1, 1, 4, 1},
      {"gf17 pack", "gf17 pack it", true, 102, 2, 1, 1, 1, 4, 1},
      {"palindrome", "is it a palindrome", true, 112, 7, 5, 5, 1, 5, 1},
      {"run inside running", "running letters", true, 117, 4, 4, 4, 1, 5, 1},
      {"binary search", "binary search please", true, 123, 9, 8, 1, 1, 5, 1},
      {"early exit before max", "max with an early exit", true, 128, 9, 7, 1, 1, 5, 1},
      {"threshold by at least", "sum at least 50", true, 122, 9, 7, 1, 1, 5, 1},
      {"max", "the max value", true, 119, 8, 7, 7, 1, 5, 1},
      {"wrap: ring group", "wrap it", true, 127, 1, 1, 1, 1, 3, 1},
      {"gcd", "gcd of two", true, 107, 2, 1, 1, 1, 5, 1},
      {"exponent", "an exponent", true, 108, 2, 1, 1, 1, 5, 1},
      {"distance", "the distance", true, 109, 2, 1, 1, 1, 5, 1},
      {"clamp", "clamp it", true, 104, 3, 1, 1, 1, 5, 1},
      {"test asks to verify", "a test of gcd", true, 107, 2, 1, 1, 1, 5, 2},
  };
  for (const Row& row : rows) {
    const TemplateMatch m = match_template_family(row.request);
    EXPECT_EQ(m.matched, row.matched) << row.label;
    EXPECT_EQ(m.template_id, row.template_id) << row.label;
    EXPECT_EQ(m.signature_kind, row.signature) << row.label;
    EXPECT_EQ(m.guard_id, row.guard) << row.label;
    EXPECT_EQ(m.alt_guard_id, row.alt) << row.label;
    EXPECT_EQ(m.link_key, row.link) << row.label;
    EXPECT_EQ(m.match_depth, row.depth) << row.label;
    EXPECT_EQ(m.verify_level, row.verify) << row.label;
    // The test id is read from the catalogue, so this also checks that each template's test is
    // numbered as its id less 100.
    EXPECT_EQ(m.test_id, row.template_id - 100) << row.label;
  }
}

TEST(MatchTemplateFamily, CarriesTheTemplatesHueAndPlace) {
  sphere_test::install_no_sphere();
  // An empty request matches nothing, yet it still carries template 104's hue and place.
  const TemplateMatch unmatched = match_template_family("");
  EXPECT_EQ(unmatched.hue, 1);
  EXPECT_EQ(unmatched.face, 5);  // "clamp" with hue 1
  EXPECT_EQ(unmatched.u, 10);
  EXPECT_EQ(unmatched.v, 16);
  EXPECT_EQ(unmatched.slot, 0);
  // "modulo" contains no group keyword, so it reaches the "mod" single and template 105.
  const TemplateMatch mod = match_template_family("modulo");
  EXPECT_EQ(mod.hue, 1);
  EXPECT_EQ(mod.face, 3);
  EXPECT_EQ(mod.u, 9);
  EXPECT_EQ(mod.v, 9);
}

}  // namespace
}  // namespace orlem
