/*
 * Checks where hash_to_face_texel places words, with no sphere and with a one-word sphere
 * installed, and where cube_step lands, both inside a face and across face edges and corners.
 * Tables of labelled rows compare all four coordinates.
 */
#include "orlem/sphere/cube_coord.h"

#include <gtest/gtest.h>

#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/sphere_lookup.h"
#include "orlem/sphere/sphere_test_support.h"

namespace orlem {
namespace {

void expect_coord(const CubeCoord& got, const CubeCoord& want, const std::string& label) {
  EXPECT_EQ(got.face, want.face) << label;
  EXPECT_EQ(got.u, want.u) << label;
  EXPECT_EQ(got.v, want.v) << label;
  EXPECT_EQ(got.slot, want.slot) << label;
}

TEST(HashToFaceTexel, PlacesWordsByHashWithoutSphere) {
  // With no sphere every word takes the hash fallback.
  sphere_test::install_no_sphere();
  struct Row {
    const char* label;
    std::string text;
    int64_t seed;
    CubeCoord want;
  };
  // The empty text hashes to 0, so only the seed moves it: seed 7 gives 7 mod 6 = 1, and seed -1
  // gives -1 % 6 = -1, which mod_non_negative turns into face 5.
  const Row rows[] = {
      {"empty text", "", 0, {0, 0, 0, 0}},
      {"seed moves the face", "", 7, {1, 0, 0, 0}},
      {"remainder is non-negative", "", -1, {5, 0, 0, 0}},
      {"digit", "digit", 0, {2, 3, 2, 0}},
      {"modulo", "modulo", 1, {3, 9, 9, 0}},
      {"hash", "hash", 2, {0, 6, 13, 0}},
      {"clamp", "clamp", 1, {5, 10, 16, 0}},
      {"wrap", "wrap", 5, {3, 4, 3, 0}},
  };
  for (const Row& row : rows) expect_coord(hash_to_face_texel(row.text, row.seed), row.want, row.label);
}

TEST(HashToFaceTexel, SphereWordTakesItsNodeCellWhateverTheSeed) {
  // Node 1 points along -y: face 3, centre of the face.
  sphere_test::SphereSpec spec;
  // One known word on node 1, at (0,-1,0); "modulo" stays unknown.
  spec.words = {{"digit", 1}};
  spec.xyz = {1, 0, 0, 0, -1, 0};
  spec.cells = {0, 0};
  ASSERT_TRUE(sphere_test::install_spec(spec));
  const int64_t cell = sphere_node_cell(1, 17);
  // Read as face 3 (cell / 289), u 8 and v 8 (the remainder's / 17 and % 17), the centre of the -y
  // face.
  ASSERT_EQ(cell, 3 * 289 + 8 * 17 + 8);
  expect_coord(hash_to_face_texel("digit", 0), {3, 8, 8, 0}, "seed 0");
  expect_coord(hash_to_face_texel("digit", 4), {3, 8, 8, 0}, "seed 4");
  expect_coord(hash_to_face_texel("modulo", 1), {3, 9, 9, 0}, "unknown word falls back to the hash");
  // Back to no sphere, so later tests see the hash fallback.
  sphere_test::install_no_sphere();
}

TEST(CubeStep, WalksAndWrapsAcrossFaceEdges) {
  struct Row {
    const char* label;
    CubeCoord from;
    int64_t du, dv, dslot;
    CubeCoord want;
  };
  // Traced for "face 0 -u edge onto face 3": s = (0 - 1 + 0.5) / 17 * 2 - 1 = -18/17 and t = -6/17
  // give (1, -18/17, -6/17); |y| is largest, so face 3 with p = 17/18 and q = -1/3, whose cells
  // are floor(16.53) = 16 and floor(5.67) = 5.
  const Row rows[] = {
      {"no offset", {0, 8, 8, 0}, 0, 0, 0, {0, 8, 8, 0}},
      {"face 0 +u edge onto face 2, slot carried", {0, 16, 5, 3}, +1, 0, 0, {2, 16, 5, 3}},
      {"face 0 -u edge onto face 3", {0, 0, 5, 0}, -1, 0, 0, {3, 16, 5, 0}},
      {"face 1 -v edge onto face 5", {1, 8, 0, 0}, 0, -1, 0, {5, 0, 8, 0}},
      {"two cells past the edge", {0, 16, 8, 0}, +2, 0, 0, {2, 15, 8, 0}},
      {"compression further out", {0, 16, 8, 0}, +5, 0, 0, {2, 14, 8, 0}},
      {"far offset stays on the cube", {0, 8, 8, 0}, +100, 0, 0, {2, 9, 8, 0}},
      {"face 5 onto face 0", {5, 15, 15, 0}, +2, 0, 0, {0, 15, 0, 0}},
      {"corner x and y tie, x wins, 1 clamps to 16", {4, 16, 16, 0}, +1, +1, 0, {0, 16, 16, 0}},
      {"corner y and z tie, y wins", {0, 16, 16, 0}, +1, +1, 0, {2, 16, 16, 0}},
      {"slot wraps up", {2, 3, 4, 16}, 0, 0, +1, {2, 3, 4, 0}},
      {"slot wraps down", {2, 3, 4, 0}, 0, 0, -1, {2, 3, 4, 16}},
      {"dslot beyond 16", {0, 0, 0, 0}, 0, 0, 20, {0, 0, 0, 3}},
      {"face outside 0..4 is face 5", {7, 8, 8, 0}, 0, 0, 0, {5, 8, 8, 0}},
  };
  for (const Row& row : rows) expect_coord(cube_step(row.from, row.du, row.dv, row.dslot), row.want, row.label);
}

TEST(CubeStep, OffsetsOnTheFaceAreExact) {
  for (int64_t face = 0; face < 6; ++face) {
    for (int64_t u = 0; u < 17; ++u) {
      for (int64_t v = 0; v < 17; ++v) {
        // From the face centre, offsets -8..+8 must land on every cell of the same face exactly,
        // with no rounding into a neighbour cell.
        const CubeCoord to = cube_step({face, 8, 8, 0}, u - 8, v - 8, 0);
        ASSERT_EQ(to.face, face);
        ASSERT_EQ(to.u, u);
        ASSERT_EQ(to.v, v);
      }
    }
  }
}

}  // namespace
}  // namespace orlem
