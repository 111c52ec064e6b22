/*
 * Applies a turn's outcome to one grid texel in memory, then writes the affected face files. The
 * apply step rewrites only the sign class and the score. It keeps the key, aux and hue, then
 * re-sorts the texel's cell, so the texel may end in another slot. write_turn_faces must follow
 * for the change to reach disk.
 */
#include "orlem/vorn3d/outcome_commit.h"

#include <algorithm>

#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/texel_cube.h"

namespace orlem {
namespace {

constexpr int64_t kSuccessGain = 350;
constexpr int64_t kFailureLoss = 45000;
constexpr int64_t kFailureFloor = 17;

int64_t clamp_index(int64_t index) { return std::clamp(index, int64_t{0}, kCubeTexels - 1); }

}  // namespace

void texel_outcome_apply(int64_t texel_index, bool success) {
  const int64_t index = clamp_index(texel_index);
  take_mended_face(index / kTexelsPerFace);  // the user's mend is what this commit changes
  load_face_file(index / kTexelsPerFace);    // an unloadable face commits to its reset texel
  Texel& t = texel_cube().grid[static_cast<std::size_t>(index)];
  const int64_t hue = texel_hue(t);
  int64_t score = t.score;
  int64_t sign_class = 0;
  if (success) {
    sign_class = 2;
    // Testing against 83520 - 350 caps the score without overflow: 83200 becomes 83520, and 83170
    // adds to exactly 83520.
    score = score > kChannelMax - kSuccessGain ? kChannelMax : score + kSuccessGain;
  } else {
    // A score of exactly 45000 drops to the floor 17, yet 45001 leaves 1.
    score = score > kFailureLoss ? score - kFailureLoss : kFailureFloor;
  }
  t.value = sign_class * 17 + hue;
  t.score = std::clamp(score, int64_t{0}, kChannelMax);
  sort_cell_slots(index / kSlotsPerCell);
}

void texel_outcome_commit(int64_t texel_index, int64_t template_id, bool success) {
  texel_outcome_apply(texel_index, success);
  if (!success) texel_cube().last_failed_template_id = template_id;
}

void write_turn_faces(const std::string& cube_dir, int64_t p0_face, int64_t texel_index) {
  write_face_file(cube_dir, p0_face);
  const int64_t texel_face = clamp_index(texel_index) / kTexelsPerFace;
  if (texel_face != p0_face) write_face_file(cube_dir, texel_face);
}

}  // namespace orlem
