#pragma once
// The cube's life in a process: seeding a fresh grid with the starting
// knowledge (a trap, an anchor, two texels per catalogue template), then
// binding it to its directory once, creating the six face files of a new cube.

#include <cstdint>
#include <string>

namespace orlem {

// The seed places, as cells: the trap (face 5, u 15, v 15) and the anchor
// (face 0, u 8, v 8). Every template texel links to the anchor under guard 1,
// except template 105, which links to the trap under the unsafe guard 9.
inline constexpr int64_t kTrapCell = 1715;
inline constexpr int64_t kAnchorCell = 144;
inline constexpr int64_t kTrapTexelIndex = 29155;  // slot 0 of the trap cell

// Once per process: the laws seal check (ends the process with status 17 when
// the laws data is broken), the concept sphere, the catalogue, and the seeds
// stored into a grid reset without a directory.
void seed_spine_texels(const std::string& laws_root_file, const std::string& law_beacon_file);

// Once per process (later calls change nothing): seeds through the AI root's
// laws files; then, for a non-empty directory, binds the seeded grid to the
// directory and writes the seeded faces when face_0.dwel3d is not there
// (opened by the rule of platform/file_open: missing), else, when face_0 is
// there and opens, resets the grid onto the cube so faces load lazily. Of a
// new cube only the faces whose files are not there are written: any other
// face counts as not loaded, so its file (the user's, or one refused until it
// reads cleanly) takes over when the face is first used after it reads, and
// nothing the user keeps there is written over by the seed; a refused one
// that turns out missing takes its seed. A face_0 that is there but refused
// (a folder, a FIFO, no permission, a folder on the way that leads nowhere:
// a disk not mounted yet) leaves the cube undecided: no face is written,
// each loads its file once one reads, and once face_0 is seen missing the
// cube is a new one, seeded face by face where no file is there (see
// keep_seed_for_unseen_faces), so a cube whose faces were never seeded keeps
// its seed.
void texel_cube_open(const std::string& cube_dir);

// Forgets that the cube was opened and seeded, so the next call starts over.
// For tests and benchmarks; the catalogue and the sphere stay as they are.
void texel_cube_forget_open();

}  // namespace orlem
