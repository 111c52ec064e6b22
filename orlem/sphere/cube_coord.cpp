#include "orlem/sphere/cube_coord.h"

#include <algorithm>
#include <cmath>

#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/sphere_lookup.h"

namespace orlem {
namespace {

// This file is built with -ffp-contract=off: a fused multiply-add would move
// centres that sit exactly on a cell boundary into the next cell.

constexpr int64_t kSide = 17;
constexpr int64_t kFaceCells = kSide * kSide;

int64_t mod_non_negative(int64_t value, int64_t divisor) {
  const int64_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

// The centre of index + offset on a face axis, in -1..+1 for 0..16. The sum is
// taken in double, exact for every offset below 2^53, so no offset overflows.
double axis_centre(int64_t index, int64_t offset) {
  const double c = static_cast<double>(index) + static_cast<double>(offset);
  return ((c + 0.5) / 17.0) * 2.0 - 1.0;
}

int64_t axis_index(double component) {
  // |component| <= 1 after the projection, so the floor lies in -1..17.
  const double cell = std::clamp(std::floor((component + 1.0) * 8.5), 0.0, 16.0);
  return static_cast<int64_t>(cell);
}

}  // namespace

CubeCoord hash_to_face_texel(std::string_view text, int64_t seed) {
  const int64_t node = sphere_word_node(text);
  if (node >= 0) {
    const int64_t cell = sphere_node_cell(node, kSide);
    const int64_t r = mod_non_negative(cell, kFaceCells);
    return CubeCoord{std::clamp(cell / kFaceCells, int64_t{0}, int64_t{5}), r / kSide, r % kSide, 0};
  }
  const int64_t h = sphere_word_hash(text);
  // (seed + h) mod 6, without overflowing the sum.
  return CubeCoord{mod_non_negative(seed % 6 + h % 6, 6), (h / kSide) % kSide, (h / kFaceCells) % kSide, 0};
}

CubeCoord cube_step(const CubeCoord& from, int64_t du, int64_t dv, int64_t dslot) {
  const double s = axis_centre(from.u, du);
  const double t = axis_centre(from.v, dv);
  double x = 0, y = 0, z = 0;
  switch (from.face) {
    case 0: x = 1, y = s, z = t; break;
    case 1: x = -1, y = s, z = t; break;
    case 2: x = s, y = 1, z = t; break;
    case 3: x = s, y = -1, z = t; break;
    case 4: x = s, y = t, z = 1; break;
    default: x = s, y = t, z = -1; break;
  }
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  CubeCoord to;
  double p = 0, q = 0;
  if (ax >= ay && ax >= az) {
    to.face = x >= 0 ? 0 : 1;
    p = y / ax, q = z / ax;
  } else if (ay >= az) {
    to.face = y >= 0 ? 2 : 3;
    p = x / ay, q = z / ay;
  } else {
    to.face = z >= 0 ? 4 : 5;
    p = x / az, q = y / az;
  }
  to.u = axis_index(p);
  to.v = axis_index(q);
  to.slot = mod_non_negative(from.slot % kSide + dslot % kSide, kSide);
  return to;
}

}  // namespace orlem
