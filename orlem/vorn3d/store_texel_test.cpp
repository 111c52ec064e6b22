/*
 * Checks store_texel on a fresh in-memory grid. It covers the packing and placement of a sequence
 * of seed texels and the clamping of each argument. It also covers the spill into the first
 * further cell, overwriting by key, and the result when all nine candidate cells refuse.
 */
#include "orlem/vorn3d/store_texel.h"

#include <gtest/gtest.h>

#include "orlem/vorn3d/cube_test_support.h"
#include "orlem/vorn3d/texel_cube.h"

namespace orlem {
namespace {

using cube_test::FreshCube;

struct Call {
  CubeCoord at;
  int64_t key, hue, sign, link, guard, score;
};

int64_t store(const Call& c) { return store_texel(c.at, c.key, c.hue, c.sign, c.link, c.guard, c.score); }

TEST_F(FreshCube, StoreTexelPlacesTheSeedsAsWorkedOut) {
  struct Row {
    const char* label;
    Call call;
    Texel want;
    int64_t result;
  };
  // In order on one grid: the last row lands behind the one before it.
  const Row rows[] = {
      {"trap: slot 16, sorted to slot 0", {{5, 15, 15, 0}, 9, 1, -1, 0, 9, 79000}, {9, 1, 15606, 79000}, 29155},
      {"anchor", {{0, 8, 8, 0}, 1, 0, +1, 0, 1, 80500}, {1, 34, 1734, 80500}, 2448},
      {"template 104", {{5, 10, 16, 0}, 104, 1, +1, 144, 1, 76560}, {104, 35, 1878, 76560}, 27727},
      {"echo of 104 sorts behind it", {{5, 10, 16, 0}, 1104, 4, +1, 144, 1, 30400}, {1104, 38, 1878, 30400}, 27728},
      {"template 105 links to the trap", {{3, 9, 9, 0}, 105, 1, +1, 1715, 9, 76200}, {105, 35, 17321, 76200}, 17493},
  };
  // The trap at (5, 15, 15) is cell 1715, with value 0 * 17 + 1 and aux 9 * 1734 = 15606. Template
  // 104 at (5, 10, 16) is cell 1631, slot index 27727, and its weaker echo sorts one slot behind.
  // Template 105's link 1715 is the trap's cell.
  for (const Row& row : rows) {
    const int64_t result = store(row.call);
    EXPECT_EQ(result, row.result) << row.label;
    const Texel& t = texel_cube().grid[static_cast<std::size_t>(row.result)];
    EXPECT_EQ(t.key, row.want.key) << row.label;
    EXPECT_EQ(t.value, row.want.value) << row.label;
    EXPECT_EQ(t.aux, row.want.aux) << row.label;
    EXPECT_EQ(t.score, row.want.score) << row.label;
  }
}

TEST_F(FreshCube, StoreTexelClampsItsChannels) {
  // Key -5 becomes 0, which the reset texel in slot 0 already carries.
  const int64_t at = store({{9, -4, 40, 3}, -5, -1, 0, -1, 99, 90000});
  // Face 9 clamps to 5, u -4 to 0 and v 40 to 16, giving cell 1461; key 0 matches the reset texel
  // in slot 0, which is overwritten.
  EXPECT_EQ(at, (5 * 289 + 0 * 17 + 16) * 17) << "face, u and v clamped; slot unused";
  const Texel& t = texel_cube().grid[static_cast<std::size_t>(at)];
  EXPECT_EQ(t.key, 0);
  EXPECT_EQ(t.value, 17 + 16) << "sign 0 is class 1; hue -1 is digit 16";
  EXPECT_EQ(t.aux, 47 * 1734 + 1733);
  EXPECT_EQ(t.score, 83520);
}

TEST_F(FreshCube, FullCellSpillsIntoTheFirstFurtherCell) {
  const int64_t cell = 1 * 289 + 4 * 17 + 4;
  for (int slot = 0; slot < 17; ++slot) {
    texel_cube().grid[static_cast<std::size_t>(cell * 17 + slot)] = Texel{500 + slot, 17, 0, 60016 - slot};
  }
  // Cell 361 holds scores 60016 down to 60000, so 50000 is refused and the first further cell (+1,
  // +1), cell 379, takes the texel.
  EXPECT_EQ(store({{1, 4, 4, 0}, 7, 0, +1, 0, 0, 50000}), 6443);
  EXPECT_EQ(6443 / 17, 379) << "cell (1, 5, 5)";
  EXPECT_EQ(store({{1, 4, 4, 0}, 8, 0, +1, 0, 0, 60000}), 6443) << "an equal score does not displace slot 16";
  // Key 8 (60000) sorts ahead of key 7 (50000) in cell 379, pushing 7 to slot 1.
  EXPECT_EQ(texel_cube().grid[6444].key, 7);
  EXPECT_EQ(texel_cube().grid[cell * 17 + 16].key, 516) << "the full cell is unchanged";
}

TEST_F(FreshCube, SameKeyIsOverwrittenEvenByAWeakerTexel) {
  store({{2, 3, 3, 0}, 40, 0, +1, 0, 0, 9000});
  store({{2, 3, 3, 0}, 41, 0, +1, 0, 0, 8000});
  // Key 40 matches its own slot, so score 100 replaces 9000 even though key 41 (8000) is stronger;
  // slot 2 keeps the reset texel.
  const int64_t at = store({{2, 3, 3, 0}, 40, 0, +1, 0, 0, 100});
  const int64_t cell = 2 * 289 + 3 * 17 + 3;
  EXPECT_EQ(at, cell * 17 + 1) << "sorted behind the stronger texel";
  EXPECT_EQ(texel_cube().grid[cell * 17].key, 41);
  EXPECT_EQ(texel_cube().grid[cell * 17 + 2].key, 0);
}

TEST_F(FreshCube, NineRefusalsWriteNothing) {
  const CubeCoord at{0, 8, 8, 0};
  const int64_t offsets[9][2] = {{0, 0}, {1, 1}, {-1, -1}, {2, 0}, {-2, 1}, {3, -1}, {-3, 0}, {4, 1}, {-4, -1}};
  for (const auto& offset : offsets) {
    const CubeCoord c = cube_step(at, offset[0], offset[1], 0);
    const int64_t cell = c.face * 289 + c.u * 17 + c.v;
    for (int slot = 0; slot < 17; ++slot) texel_cube().grid[static_cast<std::size_t>(cell * 17 + slot)] = Texel{900, 17, 0, 70000};
  }
  // Every candidate cell is full of score 70000, which an equal score cannot displace, so slot 0
  // of target cell 144 comes back unchanged.
  EXPECT_EQ(store({at, 7, 0, +1, 0, 0, 70000}), 144 * 17);
  EXPECT_EQ(texel_cube().grid[144 * 17].key, 900);
}

}  // namespace
}  // namespace orlem
