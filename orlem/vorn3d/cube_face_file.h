#pragma once
// The face files that persist the texel cube: <cube dir>/face_<n>.dwel3d, one
// per face, exactly 78612 bytes: "VRN3", then the face's 4913 texels in index
// order, each as four channels (key, value, aux, score) of four base-17 digit
// bytes, least significant first. No header beyond the magic, no checksum.

#include <cstdint>
#include <string>

namespace orlem {

inline constexpr std::size_t kFaceFileBytes = 78612;

// <directory>/face_<face>.dwel3d
std::string face_file_path(const std::string& directory, int64_t face);

// Loads the face from its file into the grid, once: true at once when the face
// is already loaded. False for a face outside 0..5, a cube without a directory,
// or a file that is missing, not exactly 78612 bytes, without the magic, or
// holding a byte of 17 or more. No more than 78612 bytes are ever read; a path
// that is no regular file or holds a longer one gets one log line. A file that goes bad partway leaves the texels
// before the bad one in the grid and the face unloaded. A face whose seed is
// kept (keep_seed_for_unseen_faces) is loaded from its file when one reads,
// and takes its seed, written to its file, when the file is missing in a new
// cube.
bool load_face_file(int64_t face);

// For a cube just bound with the seeded grid (texel_cube_open): the seed of
// every face not loaded yet is kept, and the face's file is held for
// (platform/held_writes), so it is tried at the face's first use, at each beat
// and at the stop. `cube_is_new`: face_0 was missing; else it was refused and
// whether the cube is new is told by face_0 once it can be seen. Once every
// face has its file or its seed, the seed is let go.
void keep_seed_for_unseen_faces(bool cube_is_new);

// For a loaded face whose file was refused once in the run: the face is
// loaded again from a version of its file that the run did not write (the
// user's mend), so what the user put there is what the next commit changes.
// One read of such a file; nothing for any other.
void take_mended_face(int64_t face);

// Writes the face of the grid (not the overlays) whole through a temporary file
// and a rename, creating the directory itself (one level) when missing.
// Channels are clamped to 0..83520. False for an empty directory, a face
// outside 0..5, a face of the bound cube whose seed is kept and that is not
// loaded (its file not seen yet: the grid only stands in for it), or a failed
// write, which leaves the old file whole: a face of the bound cube is then
// held (platform/held_writes) and written as soon as its file reads cleanly
// or is gone, unless a version there that the run did not write (the user's
// mend) has taken its place.
bool write_face_file(const std::string& directory, int64_t face);

}  // namespace orlem
