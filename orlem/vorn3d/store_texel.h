#pragma once
// Places one texel straight into the grid (not the overlays): over the texel
// of the same key in the target cell, else over the cell's weakest when the new
// one is stronger, else in one of eight further cells around the target.

#include <cstdint>

#include "orlem/sphere/cube_coord.h"

namespace orlem {

// The texel is (key clamped to 0..83520, class (sign < 0: 0, 0: 1, > 0: 2) * 17
// + hue mod 17, guard clamped to 0..47 * 1734 + link mod 1734, score clamped to
// 0..83520); the slot of `at` is not used. Returns the index of the first slot
// holding the key in the accepting cell after sorting it, or slot 0 of the
// target cell when all nine cells refused (nothing is written then).
int64_t store_texel(const CubeCoord& at, int64_t key, int64_t hue, int64_t sign, int64_t link, int64_t guard,
                    int64_t score);

}  // namespace orlem
