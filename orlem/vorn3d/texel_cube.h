#pragma once
// The texel cube in memory: 6 faces x 289 cells x 17 slots of texels, one
// process-wide instance. Every number is built from base 17: a channel holds at
// most 17^4 - 1 = 83520. The spine reads and writes texels through two per-run
// overlays and never touches the grid; only the outcome commit, seeding, face
// loading and slot sorting change it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orlem {

inline constexpr int64_t kChannelMax = 83520;  // 17^4 - 1
inline constexpr int64_t kSlotsPerCell = 17;
inline constexpr int64_t kCellsPerFace = 289;
inline constexpr int64_t kTexelsPerFace = 4913;
inline constexpr int64_t kCubeFaces = 6;
inline constexpr int64_t kCubeCells = 1734;
inline constexpr int64_t kCubeTexels = 29478;

struct Texel {
  int64_t key = 0;     // a template id, template id + 1000, or a fixed seed key
  int64_t value = 17;  // sign class * 17 + hue digit; class 0 = -1, 1 = neutral, 2 = +1
  int64_t aux = 0;     // linked cell + 1734 * guard id
  int64_t score = 0;   // strength; higher is better
};

inline constexpr Texel kEmptyTexel{0, 17, 0, 0};

// A slot is empty when both its key and its score are 0.
inline bool texel_is_empty(const Texel& t) { return t.key == 0 && t.score == 0; }
// The non-negative remainders: hue digit and sign class.
int64_t texel_hue(const Texel& t);
int64_t texel_sign_class(const Texel& t);

struct OverlayEntry {
  int64_t index = 0;  // texel index, 0..29477; at most one entry per index
  Texel texel;
};

// A blocker of the spine's quorrel stage.
struct BlockerEntry {
  int64_t texel_index = 0;
  int64_t template_id = 0;
  int64_t weight = 4;
  bool marked = false;
};

struct TexelCube {
  // Texel index = ((face * 17 + u) * 17 + v) * 17 + slot.
  std::vector<Texel> grid = std::vector<Texel>(kCubeTexels, kEmptyTexel);
  std::array<bool, kCubeFaces> face_loaded{};
  std::string cube_dir;  // empty: the cube has no files
  std::vector<OverlayEntry> run_overlay;
  std::vector<OverlayEntry> speculative_overlay;
  bool speculative = false;  // writes go to the speculative overlay
  int64_t tmu_fetches = 0;   // texel reads of the current spine run
  std::vector<BlockerEntry> blockers;
  int64_t last_failed_template_id = -1;
  // Of a cube bound before each of its faces could be seen (a face_0 refused
  // at the opening, or a face of a new cube that was there or refused): the
  // seeded grid, kept for the faces whose files are not seen yet. Such a face
  // takes its seed when its file is found missing in a new cube (face_0 found
  // missing too), and its file when one reads (cube_face_file.h).
  std::vector<Texel> seed;
  std::array<bool, kCubeFaces> seed_kept{};
  bool seed_is_new = false;  // face_0 was missing: the cube is new
};

// The one cube of the process.
TexelCube& texel_cube();

// Binds the directory (empty allowed), empties the overlays and blockers,
// clears the speculative flag and the fetch count, refills the grid with empty
// texels and marks every face loaded when the directory is empty, else none.
// No seed is kept. The last failed template id stays.
void reset_texel_grid(const std::string& directory);

// Stores into the speculative overlay when the flag is set, else the run
// overlay; never into the grid. The index is clamped to 0..29477.
void tmu_write(int64_t index, const Texel& texel);

// Reads through the overlays (speculative first when the flag is set, newest
// entry first), else the grid, loading the face on demand; an unloadable face
// reads as empty texels. Every call counts one fetch.
Texel tmu_fetch(int64_t index);

// The first texel of the cell (clamped) whose key equals `key` (for a key of 0
// or less, the first texel), read slot by slot with tmu_fetch until the first
// empty slot; the empty texel when nothing matched.
Texel cell_find_key(int64_t cell, int64_t key);

// Orders the cell's slots in the grid: score descending, then lower hue digit;
// a selection sort, so ties on both keep their order.
void sort_cell_slots(int64_t cell);

}  // namespace orlem
