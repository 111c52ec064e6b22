#include "orlem/vorn3d/cube_face_file.h"

#include <algorithm>

#include "orlem/vorn3d/texel_cube.h"
#include "platform/bounded_file.h"
#include "platform/files.h"

namespace orlem {
namespace {

constexpr std::string_view kMagic = "VRN3";
constexpr std::size_t kTexelBytes = 16;
constexpr unsigned kDirectoryMode = 0755;

bool face_in_range(int64_t face) { return face >= 0 && face < kCubeFaces; }

void append_channel(std::string& out, int64_t channel) {
  int64_t rest = std::clamp(channel, int64_t{0}, kChannelMax);
  for (int digit = 0; digit < 4; ++digit, rest /= 17) out += static_cast<char>(rest % 17);
}

// Every byte of the 16 must be a base-17 digit.
bool decode_texel(const unsigned char* bytes, Texel& out) {
  int64_t channels[4];
  for (int c = 0; c < 4; ++c) {
    int64_t value = 0;
    for (int digit = 3; digit >= 0; --digit) {
      const unsigned char b = bytes[c * 4 + digit];
      if (b >= 17) return false;
      value = value * 17 + b;
    }
    channels[c] = value;
  }
  out = Texel{channels[0], channels[1], channels[2], channels[3]};
  return true;
}

}  // namespace

std::string face_file_path(const std::string& directory, int64_t face) {
  return directory + "/face_" + std::to_string(face) + ".dwel3d";
}

bool load_face_file(int64_t face) {
  if (!face_in_range(face)) return false;
  TexelCube& cube = texel_cube();
  if (cube.face_loaded[static_cast<std::size_t>(face)]) return true;
  if (cube.cube_dir.empty()) return false;
  // Never more than a face's bytes is read: anything longer is no face file.
  const platform::BoundedFile file = platform::read_file_bounded(face_file_path(cube.cube_dir, face), kFaceFileBytes);
  if (file.status != platform::FileRead::ok) return false;
  const std::string& bytes = file.bytes;
  if (bytes.size() != kFaceFileBytes || !bytes.starts_with(kMagic)) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  Texel* grid = cube.grid.data() + face * kTexelsPerFace;
  for (int64_t i = 0; i < kTexelsPerFace; ++i) {
    // Texels before a bad one stay in the grid; the face stays unloaded.
    if (!decode_texel(data + kMagic.size() + static_cast<std::size_t>(i) * kTexelBytes, grid[i])) return false;
  }
  cube.face_loaded[static_cast<std::size_t>(face)] = true;
  return true;
}

bool write_face_file(const std::string& directory, int64_t face) {
  if (directory.empty() || !face_in_range(face)) return false;
  // One level only: a missing parent makes the write below fail.
  platform::make_dir(directory, kDirectoryMode);
  std::string bytes;
  bytes.reserve(kFaceFileBytes);
  bytes += kMagic;
  const Texel* grid = texel_cube().grid.data() + face * kTexelsPerFace;
  for (int64_t i = 0; i < kTexelsPerFace; ++i) {
    append_channel(bytes, grid[i].key);
    append_channel(bytes, grid[i].value);
    append_channel(bytes, grid[i].aux);
    append_channel(bytes, grid[i].score);
  }
  const std::string path = face_file_path(directory, face);
  // A turn that changed nothing on this face leaves the file as it is: the
  // file then holds these bytes already, and rewriting it would only cost.
  if (platform::file_holds(path, bytes)) return true;
  return platform::write_file_atomic(path, bytes);
}

}  // namespace orlem
