#include "orlem/vorn3d/cube_open.h"

#include <cstdint>

#include "orlem/combinatorial/template_catalog.h"
#include "orlem/sphere/concept_sphere.h"
#include "orlem/sphere/cube_coord.h"
#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/store_texel.h"
#include "orlem/vorn3d/texel_cube.h"
#include "platform/file_open.h"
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

// What stands at a face's path, opened by the rule of platform/file_open.
// Only a face not there (missing) is written from the seed. Anything else
// (the user's face, a folder, a FIFO, a file that cannot be opened, a folder
// on the way that leads nowhere yet) is read when the face is first used, or
// refused then and kept away from.
platform::FileOpened face_status(const std::string& cube_dir, int64_t face) {
  return platform::open_file(face_file_path(cube_dir, face), platform::FileAccess::read).status;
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
    TexelCube& cube = texel_cube();
    const platform::FileOpened face_0 = face_status(cube_dir, 0);
    if (face_0 == platform::FileOpened::missing) {
      cube.cube_dir = cube_dir;  // the seeded grid stands for the faces not there
      for (int64_t face = 0; face < kCubeFaces; ++face) {
        if (face == 0 || face_status(cube_dir, face) == platform::FileOpened::missing) {
          write_face_file(cube_dir, face);
        } else {
          cube.face_loaded[static_cast<std::size_t>(face)] = false;  // its file takes over once it reads
        }
      }
      keep_seed_for_unseen_faces(true);
    } else if (face_0 == platform::FileOpened::refused) {
      // New or not, face_0 tells once it can be seen; till then each face
      // waits for its file, and the seed waits with it.
      cube.cube_dir = cube_dir;
      cube.face_loaded.fill(false);
      keep_seed_for_unseen_faces(false);
    } else {
      reset_texel_grid(cube_dir);  // the files take over; the seeded grid is dropped
    }
  }
  state.opened = true;
}

void texel_cube_forget_open() { open_state() = OpenState{}; }

}  // namespace orlem
