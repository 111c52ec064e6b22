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
// before the bad one in the grid and the face unloaded.
bool load_face_file(int64_t face);

// Writes the face of the grid (not the overlays) whole through a temporary file
// and a rename, creating the directory itself (one level) when missing.
// Channels are clamped to 0..83520. False for an empty directory, a face
// outside 0..5, or a failed write, which leaves the old file whole.
bool write_face_file(const std::string& directory, int64_t face);

}  // namespace orlem
