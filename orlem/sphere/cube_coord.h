#pragma once
// Places on the texel cube: six faces (0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z) of
// 17 x 17 cells, each a column of 17 slots. A word has a place computed from it
// every time (no index of words is kept), and a place steps to its neighbours
// across face edges.

#include <cstdint>
#include <string_view>

namespace orlem {

struct CubeCoord {
  int64_t face = 0;  // 0..5
  int64_t u = 0;     // 0..16, column on the face
  int64_t v = 0;     // 0..16, row on the face
  int64_t slot = 0;  // 0..16, slot within the cell
};

// The place of a word with slot 0: the cell of its sphere node when the concept
// sphere knows the word (the seed is then unused), else from its word hash h:
// face (seed + h) mod 6, u (h / 17) mod 17, v (h / 289) mod 17. May load the
// sphere on the first call of the process.
CubeCoord hash_to_face_texel(std::string_view text, int64_t seed);

// The place du cells along u and dv along v from `from`, wrapping over face
// edges by projecting the offset cell's centre through the cube's centre; u and
// v end clamped to 0..16, slot = (slot + dslot) mod 17. Bit-exact double
// arithmetic: results are part of file layouts.
CubeCoord cube_step(const CubeCoord& from, int64_t du, int64_t dv, int64_t dslot);

}  // namespace orlem
