#include "orlem/vorn3d/cube_open.h"

#include <cstdint>

#include "orlem/combinatorial/template_catalog.h"
#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/cube_coord.h"
#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/store_texel.h"
#include "orlem/vorn3d/texel_cube.h"
#include "tavrel_gf17/ai_root.h"
#include "tavrel_gf17/laws_seal.h"

namespace orlem {
namespace {

constexpr int64_t kUnsafeTemplate = 105;
constexpr int64_t kUnsafeGuard = 9;

struct OpenState {
  bool opened = false;
  bool seeded = false;
};

OpenState& open_state() {
  static OpenState state;
  return state;
}

void store_seeds() {
  store_texel(CubeCoord{5, 15, 15, 0}, 9, 1, -1, 0, kUnsafeGuard, 79000);  // the trap
  store_texel(CubeCoord{0, 8, 8, 0}, 1, 0, +1, 0, 1, 80500);               // the anchor
  int64_t position = 0;
  for (const TemplateEntry& t : templates()) {
    const CubeCoord at = hash_to_face_texel(t.family, t.hue);
    const bool unsafe = t.id == kUnsafeTemplate;
    store_texel(at, t.id, t.hue, +1, unsafe ? kTrapCell : kAnchorCell, unsafe ? kUnsafeGuard : 1,
                78000 - 120 * t.weight);
    store_texel(at, t.id + 1000, (t.hue + 3) % 17, +1, kAnchorCell, 1, 31000 - 200 * position);
    ++position;
  }
}

}  // namespace

void seed_spine_texels(const std::string& laws_root_file, const std::string& law_beacon_file) {
  OpenState& state = open_state();
  if (state.seeded) return;
  tavrel::check_laws_seal(laws_root_file, law_beacon_file);  // returns only when the seal holds
  sphere_ready();  // so seeding and every later match place words alike
  reset_texel_grid("");
  combinatorial_catalog();
  store_seeds();
  state.seeded = true;
}

void texel_cube_open(const std::string& cube_dir) {
  OpenState& state = open_state();
  if (state.opened) return;
  const std::string root = tavrel::find_ai_root();
  seed_spine_texels(root + "/vesk/a1/_tavrel_root.gf17", root + "/vesk/a1/_law_beacon.dwel.gf17");
  if (!cube_dir.empty()) {
    if (tavrel::names_non_directory(face_file_path(cube_dir, 0))) {
      reset_texel_grid(cube_dir);  // the files take over; the seeded grid is dropped
    } else {
      texel_cube().cube_dir = cube_dir;  // every face still counts as loaded
      for (int64_t face = 0; face < kCubeFaces; ++face) write_face_file(cube_dir, face);
    }
  }
  state.opened = true;
}

void texel_cube_forget_open() { open_state() = OpenState{}; }

}  // namespace orlem
