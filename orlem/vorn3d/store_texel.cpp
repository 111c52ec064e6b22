#include "orlem/vorn3d/store_texel.h"

#include <algorithm>

#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/texel_cube.h"

namespace orlem {
namespace {

constexpr int64_t kMaxGuard = 47;
constexpr int64_t kWeakestSlot = kSlotsPerCell - 1;  // after a sort, the cell's weakest

struct Offset {
  int64_t du;
  int64_t dv;
};

// The further cells, tried in this order, each stepped from the target itself.
constexpr Offset kFurtherCells[] = {{+1, +1}, {-1, -1}, {+2, 0}, {-2, +1}, {+3, -1}, {-3, 0}, {+4, +1}, {-4, -1}};

int64_t mod_non_negative(int64_t value, int64_t divisor) {
  const int64_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

int64_t cell_of(const CubeCoord& at) {
  return std::clamp(at.face, int64_t{0}, kCubeFaces - 1) * kCellsPerFace +
         std::clamp(at.u, int64_t{0}, int64_t{16}) * kSlotsPerCell + std::clamp(at.v, int64_t{0}, int64_t{16});
}

Texel build_texel(int64_t key, int64_t hue, int64_t sign, int64_t link, int64_t guard, int64_t score) {
  const int64_t sign_class = sign < 0 ? 0 : (sign == 0 ? 1 : 2);
  return Texel{std::clamp(key, int64_t{0}, kChannelMax), sign_class * 17 + mod_non_negative(hue, 17),
               std::clamp(guard, int64_t{0}, kMaxGuard) * kCubeCells + mod_non_negative(link, kCubeCells),
               std::clamp(score, int64_t{0}, kChannelMax)};
}

int64_t first_slot_with_key(int64_t cell, int64_t key) {
  const Texel* slots = texel_cube().grid.data() + cell * kSlotsPerCell;
  for (int64_t slot = 0; slot < kSlotsPerCell; ++slot) {
    if (slots[slot].key == key) return cell * kSlotsPerCell + slot;
  }
  return cell * kSlotsPerCell;  // unreachable: the key was just written into this cell
}

// Writes into the cell when it takes the texel; returns whether it did.
bool offer_to_cell(int64_t cell, const Texel& texel) {
  load_face_file(cell / kCellsPerFace);  // a face read later must not overwrite what is placed here
  Texel* slots = texel_cube().grid.data() + cell * kSlotsPerCell;
  Texel* target = nullptr;
  for (int64_t slot = 0; slot < kSlotsPerCell && target == nullptr; ++slot) {
    if (slots[slot].key == texel.key) target = &slots[slot];
  }
  if (target == nullptr && slots[kWeakestSlot].score < texel.score) target = &slots[kWeakestSlot];
  if (target == nullptr) return false;
  *target = texel;
  sort_cell_slots(cell);
  return true;
}

}  // namespace

int64_t store_texel(const CubeCoord& at, int64_t key, int64_t hue, int64_t sign, int64_t link, int64_t guard,
                    int64_t score) {
  const Texel texel = build_texel(key, hue, sign, link, guard, score);
  const int64_t target_cell = cell_of(at);
  if (offer_to_cell(target_cell, texel)) return first_slot_with_key(target_cell, texel.key);
  for (const Offset& offset : kFurtherCells) {
    const int64_t cell = cell_of(cube_step(at, offset.du, offset.dv, 0));
    if (offer_to_cell(cell, texel)) return first_slot_with_key(cell, texel.key);
  }
  return target_cell * kSlotsPerCell;
}

}  // namespace orlem
