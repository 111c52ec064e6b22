/*
 * Holds the process-wide texel grid and the overlay path through which texels are read and
 * written. tmu_write records into one of two overlay vectors. tmu_fetch looks in the speculative
 * overlay (when flagged), then the run overlay, then the grid, loading the face on demand.
 * reset_texel_grid empties all of this when binding a directory, and sort_cell_slots reorders a
 * cell in the grid itself.
 */
#include "orlem/vorn3d/texel_cube.h"

#include <algorithm>
#include <utility>

#include "orlem/vorn3d/cube_face_file.h"

namespace orlem {
namespace {

int64_t clamp_index(int64_t index) { return std::clamp(index, int64_t{0}, kCubeTexels - 1); }

int64_t mod17(int64_t value) {
  const int64_t r = value % 17;
  return r < 0 ? r + 17 : r;
}

// Scanning from the back returns the latest entry should an index occur twice.
const Texel* newest_entry(const std::vector<OverlayEntry>& overlay, int64_t index) {
  for (auto it = overlay.rbegin(); it != overlay.rend(); ++it) {
    if (it->index == index) return &it->texel;
  }
  return nullptr;
}

}  // namespace

int64_t texel_hue(const Texel& t) { return mod17(t.value); }

int64_t texel_sign_class(const Texel& t) {
  // Value -1 gives hue 16 and r = -17, class -1; value 37 gives 34 / 17 = 2.
  const int64_t r = t.value - mod17(t.value);  // floor division for negative values
  return r / 17;
}

TexelCube& texel_cube() {
  static TexelCube cube;
  return cube;
}

void reset_texel_grid(const std::string& directory) {
  TexelCube& cube = texel_cube();
  cube.cube_dir = directory;
  cube.run_overlay.clear();
  cube.speculative_overlay.clear();
  cube.blockers.clear();
  cube.speculative = false;
  cube.tmu_fetches = 0;
  cube.grid.assign(kCubeTexels, kEmptyTexel);
  // With no directory every face counts as loaded; with one, no face does until it is loaded.
  cube.face_loaded.fill(directory.empty());
  cube.seed.clear();
  cube.seed_kept.fill(false);
  cube.seed_is_new = false;
}

void tmu_write(int64_t index, const Texel& texel) {
  TexelCube& cube = texel_cube();
  index = clamp_index(index);
  std::vector<OverlayEntry>& overlay = cube.speculative ? cube.speculative_overlay : cube.run_overlay;
  // Replacing in place keeps one entry per index.
  for (OverlayEntry& entry : overlay) {
    if (entry.index == index) {
      entry.texel = texel;
      return;
    }
  }
  overlay.push_back(OverlayEntry{index, texel});
}

Texel tmu_fetch(int64_t index) {
  TexelCube& cube = texel_cube();
  index = clamp_index(index);
  ++cube.tmu_fetches;
  if (cube.speculative) {
    if (const Texel* t = newest_entry(cube.speculative_overlay, index)) return *t;
  }
  if (const Texel* t = newest_entry(cube.run_overlay, index)) return *t;
  // An unloadable face yields the empty texel, not the grid's contents.
  if (!load_face_file(index / kTexelsPerFace)) return kEmptyTexel;
  return cube.grid[static_cast<std::size_t>(index)];
}

Texel cell_find_key(int64_t cell, int64_t key) {
  cell = std::clamp(cell, int64_t{0}, kCubeCells - 1);
  for (int64_t slot = 0; slot < kSlotsPerCell; ++slot) {
    const Texel t = tmu_fetch(cell * kSlotsPerCell + slot);
    // Slots behind the first empty one are not read; a key of 0 or less takes the first non-empty
    // slot.
    if (texel_is_empty(t)) break;
    if (key <= 0 || t.key == key) return t;
  }
  return kEmptyTexel;
}

void sort_cell_slots(int64_t cell) {
  cell = std::clamp(cell, int64_t{0}, kCubeCells - 1);
  Texel* slots = texel_cube().grid.data() + cell * kSlotsPerCell;
  for (int64_t i = 0; i < kSlotsPerCell; ++i) {
    // Each pass picks the earliest strongest slot from i on, by score, then lower hue.
    int64_t best = i;
    for (int64_t j = i + 1; j < kSlotsPerCell; ++j) {
      const bool stronger = slots[j].score > slots[best].score;
      const bool same_score_lower_hue =
          slots[j].score == slots[best].score && texel_hue(slots[j]) < texel_hue(slots[best]);
      if (stronger || same_score_lower_hue) best = j;
    }
    if (best != i) std::swap(slots[i], slots[best]);
  }
}

}  // namespace orlem
