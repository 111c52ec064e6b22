/*
 * Tests the cube's in-memory behaviour: reset with and without a directory, index clamping and the
 * fetch counter, overlay shadowing under the speculative flag, slot sorting, and where
 * cell_find_key stops.
 */
#include "orlem/vorn3d/texel_cube.h"

#include <gtest/gtest.h>

#include "orlem/vorn3d/cube_test_support.h"

namespace orlem {
namespace {

using cube_test::FreshCube;

// Compares all four channels, tagging failures with the label.
void expect_texel(const Texel& got, const Texel& want, const std::string& label = "") {
  EXPECT_EQ(got.key, want.key) << label;
  EXPECT_EQ(got.value, want.value) << label;
  EXPECT_EQ(got.aux, want.aux) << label;
  EXPECT_EQ(got.score, want.score) << label;
}

TEST_F(FreshCube, ResetWithoutDirectoryMarksEveryFaceLoaded) {
  texel_cube().grid[100] = Texel{5, 40, 0, 9};
  texel_cube().last_failed_template_id = 117;
  // The reset wipes the written texel but keeps last failed template id 117.
  reset_texel_grid("");
  for (bool loaded : texel_cube().face_loaded) EXPECT_TRUE(loaded);
  expect_texel(tmu_fetch(100), kEmptyTexel);
  expect_texel(tmu_fetch(29477), kEmptyTexel);
  EXPECT_EQ(texel_cube().last_failed_template_id, 117);

  // A directory that does not exist leaves every face unloaded.
  reset_texel_grid(home.path + "/nowhere");
  for (bool loaded : texel_cube().face_loaded) EXPECT_FALSE(loaded);
  expect_texel(tmu_fetch(100), kEmptyTexel, "a face without a file reads empty");
}

TEST_F(FreshCube, FetchClampsTheIndexAndCountsEveryRead) {
  texel_cube().grid[0] = Texel{1, 34, 0, 10};
  texel_cube().grid[29477] = Texel{2, 34, 0, 20};
  // -5 clamps to texel 0 and 40000 to 29477; each call counts once.
  expect_texel(tmu_fetch(-5), Texel{1, 34, 0, 10});
  expect_texel(tmu_fetch(40000), Texel{2, 34, 0, 20});
  EXPECT_EQ(texel_cube().tmu_fetches, 2);
}

TEST_F(FreshCube, OverlaysHoldOneEntryPerIndexAndShadowTheGrid) {
  texel_cube().grid[42] = Texel{1, 17, 0, 1};
  tmu_write(42, Texel{2, 17, 0, 2});
  // The second write replaces the first entry rather than adding one.
  tmu_write(42, Texel{3, 17, 0, 3});
  ASSERT_EQ(texel_cube().run_overlay.size(), 1u);
  expect_texel(tmu_fetch(42), Texel{3, 17, 0, 3});
  EXPECT_EQ(texel_cube().grid[42].key, 1) << "the grid is never written";

  texel_cube().speculative = true;
  // With the flag set, this goes to the speculative overlay and leaves the run entry.
  tmu_write(42, Texel{4, 17, 0, 4});
  expect_texel(tmu_fetch(42), Texel{4, 17, 0, 4}, "speculative entry first");
  texel_cube().speculative = false;
  expect_texel(tmu_fetch(42), Texel{3, 17, 0, 3}, "speculative entry unseen with the flag cleared");
  // Index -9 clamps to 0, a new run entry.
  tmu_write(-9, Texel{5, 17, 0, 5});
  EXPECT_EQ(texel_cube().run_overlay.back().index, 0);
}

TEST_F(FreshCube, SortOrdersByScoreThenLowerHue) {
  const int64_t cell = 700;
  Texel* slots = texel_cube().grid.data() + cell * 17;
  slots[0] = Texel{10, 17 + 0, 0, 5};
  slots[1] = Texel{11, 17 + 4, 0, 9};
  slots[2] = Texel{12, 17 + 2, 0, 9};
  // Keys 11 and 12 tie on score 9, so hue 2 puts key 12 first; key 10 (score 5) follows.
  sort_cell_slots(cell);
  EXPECT_EQ(slots[0].key, 12);
  EXPECT_EQ(slots[1].key, 11);
  EXPECT_EQ(slots[2].key, 10);
  for (int slot = 3; slot < 17; ++slot) EXPECT_TRUE(texel_is_empty(slots[slot])) << slot;
}

TEST_F(FreshCube, SortKeepsTheEarlierSlotOnFullTies) {
  Texel* slots = texel_cube().grid.data();
  // Seventeen equal scores with hues alternating 0 and 1: keys 100, 102, ..., 116 have hue 0.
  for (int slot = 0; slot < 17; ++slot) slots[slot] = Texel{100 + slot, 17 + slot % 2, 0, 50};
  sort_cell_slots(0);
  // The first best always wins, so the hue 0 texels keep their order.
  for (int slot = 0; slot < 9; ++slot) EXPECT_EQ(slots[slot].key, 100 + 2 * slot) << slot;
  for (int slot = 0; slot < 9; ++slot) EXPECT_EQ(texel_hue(slots[slot]), 0) << slot;
  for (int slot = 9; slot < 17; ++slot) EXPECT_EQ(texel_hue(slots[slot]), 1) << slot;
}

TEST_F(FreshCube, CellFindKeyStopsAtTheFirstEmptySlot) {
  const int64_t cell = 144;
  Texel* slots = texel_cube().grid.data() + cell * 17;
  slots[0] = Texel{1, 34, 1734, 80500};
  slots[1] = Texel{104, 35, 0, 70000};
  slots[3] = Texel{117, 35, 0, 60000};  // behind an empty slot
  expect_texel(cell_find_key(cell, 0), slots[0], "key 0 gives the first slot");
  expect_texel(cell_find_key(cell, 104), slots[1]);
  texel_cube().tmu_fetches = 0;
  // Searching for 117 reads slots 0, 1 and the empty slot 2, then stops: three fetches.
  expect_texel(cell_find_key(cell, 117), kEmptyTexel, "unseen behind an empty slot");
  EXPECT_EQ(texel_cube().tmu_fetches, 3);

  slots[0] = kEmptyTexel;
  expect_texel(cell_find_key(cell, 0), kEmptyTexel, "empty first slot");
  // Cell -3 clamps to cell 0, empty in a fresh grid.
  expect_texel(cell_find_key(-3, 0), kEmptyTexel, "clamped to cell 0");
}

}  // namespace
}  // namespace orlem
