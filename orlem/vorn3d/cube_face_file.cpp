#include "orlem/vorn3d/cube_face_file.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "orlem/vorn3d/texel_cube.h"
#include "platform/bounded_file.h"
#include "platform/file_open.h"
#include "platform/files.h"
#include "platform/held_writes.h"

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

std::size_t at(int64_t face) { return static_cast<std::size_t>(face); }

// The face's bytes of a face file into the grid; false, leaving the face
// unloaded, for bytes that are no face file.
bool load_face_bytes(int64_t face, std::string_view bytes) {
  TexelCube& cube = texel_cube();
  if (bytes.size() != kFaceFileBytes || !bytes.starts_with(kMagic)) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  Texel* grid = cube.grid.data() + face * kTexelsPerFace;
  for (int64_t i = 0; i < kTexelsPerFace; ++i) {
    // Texels before a bad one stay in the grid; the face stays unloaded.
    if (!decode_texel(data + kMagic.size() + static_cast<std::size_t>(i) * kTexelBytes, grid[i])) return false;
  }
  cube.face_loaded[at(face)] = true;
  return true;
}

std::string face_bytes(int64_t face) {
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
  return bytes;
}

// What the run last wrote of each face: a version of a face file that holds
// it is the run's own, even once the file was refused again since (a disk
// that went away and came back).
struct WrittenFace {
  bool known = false;
  std::size_t hash = 0;
};
std::array<WrittenFace, kCubeFaces>& written_faces() {
  static std::array<WrittenFace, kCubeFaces> written;
  return written;
}

void note_written(int64_t face, std::string_view bytes) {
  written_faces()[at(face)] = {true, std::hash<std::string_view>{}(bytes)};
}

bool own_face(int64_t face, std::string_view bytes) {
  const WrittenFace& written = written_faces()[at(face)];
  return written.known && written.hash == std::hash<std::string_view>{}(bytes);
}

// The face of the bound cube that the path names, or -1.
int64_t face_of(const std::string& path) {
  const TexelCube& cube = texel_cube();
  for (int64_t face = 0; face < kCubeFaces && !cube.cube_dir.empty(); ++face) {
    if (path == face_file_path(cube.cube_dir, face)) return face;
  }
  return -1;
}

void seed_seen(int64_t face) {
  TexelCube& cube = texel_cube();
  cube.seed_kept[at(face)] = false;
  if (std::none_of(cube.seed_kept.begin(), cube.seed_kept.end(), [](bool kept) { return kept; })) cube.seed.clear();
}

// A face whose seed is kept, as its file stands now: a face file there is
// the user's and is loaded (a face_0 there makes the cube an existing one,
// whose other faces then load as the Part has it, empty when missing); a
// file missing in a new cube takes the face's seed, written there. While
// face_0 is not seen, a missing face waits.
platform::HeldMerge merge_held_face(const std::string& path, const std::string* now, std::string&,
                                    std::string& version) {
  TexelCube& cube = texel_cube();
  const int64_t face = face_of(path);
  if (face < 0) return platform::HeldMerge::done;
  if (!cube.seed_kept[at(face)]) {
    // A loaded face whose write did not land: a version there that the run
    // did not write is the user's mend and is what the face is from now on,
    // as a commit would take it in (take_mended_face); else the grid's face
    // is written.
    if (!cube.face_loaded[at(face)]) return platform::HeldMerge::done;
    if (now != nullptr && !own_face(face, *now)) {
      (void)load_face_bytes(face, *now);
      return platform::HeldMerge::done;
    }
    version = face_bytes(face);
    return now != nullptr && *now == version ? platform::HeldMerge::done : platform::HeldMerge::write;
  }
  if (now != nullptr) {
    if (!cube.face_loaded[at(face)]) (void)load_face_bytes(face, *now);
    if (face == 0) {
      // An existing cube: no face of it is seeded, and a face not loaded yet
      // stands at the reset texels until its file reads.
      for (int64_t other = 1; other < kCubeFaces; ++other) {
        if (cube.face_loaded[at(other)]) continue;
        std::fill_n(cube.grid.begin() + other * kTexelsPerFace, kTexelsPerFace, kEmptyTexel);
      }
      cube.seed_kept.fill(false);
      cube.seed.clear();
    }
    seed_seen(face);
    return platform::HeldMerge::done;
  }
  if (face == 0) cube.seed_is_new = true;
  if (!cube.seed_is_new) return platform::HeldMerge::wait;
  if (!cube.face_loaded[at(face)]) {
    std::copy_n(cube.seed.begin() + face * kTexelsPerFace, kTexelsPerFace, cube.grid.begin() + face * kTexelsPerFace);
    cube.face_loaded[at(face)] = true;
  }
  version = face_bytes(face);
  return platform::HeldMerge::write;
}

void held_face_written(const std::string& path, std::string_view version) {
  const int64_t face = face_of(path);
  if (face < 0) return;
  note_written(face, version);
  seed_seen(face);
}

const platform::HeldKind& held_face_kind() {
  static const platform::HeldKind kind{.max_bytes = kFaceFileBytes,
                                       .mode = 0644,
                                       .folder_mode = kDirectoryMode,
                                       .merge = merge_held_face,
                                       .let_go_when_written = true,
                                       .written = held_face_written};
  return kind;
}

// Tries the face's file, face_0's first: it tells a new cube from an existing one.
void settle_face(int64_t face) {
  const TexelCube& cube = texel_cube();
  if (face != 0 && cube.seed_kept[0]) platform::write_held(face_file_path(cube.cube_dir, 0));
  platform::write_held(face_file_path(cube.cube_dir, face));
}

}  // namespace

std::string face_file_path(const std::string& directory, int64_t face) {
  return directory + "/face_" + std::to_string(face) + ".dwel3d";
}

void keep_seed_for_unseen_faces(bool cube_is_new) {
  TexelCube& cube = texel_cube();
  cube.seed_is_new = cube_is_new;
  bool any = false;
  for (int64_t face = 0; face < kCubeFaces; ++face) {
    cube.seed_kept[at(face)] = !cube.face_loaded[at(face)];
    if (!cube.seed_kept[at(face)]) continue;
    any = true;
    platform::hold_rows(face_file_path(cube.cube_dir, face), held_face_kind());
  }
  if (any) cube.seed = cube.grid;
  else cube.seed.clear();
}

bool load_face_file(int64_t face) {
  if (!face_in_range(face)) return false;
  TexelCube& cube = texel_cube();
  if (cube.face_loaded[at(face)]) return true;
  if (cube.cube_dir.empty()) return false;
  if (cube.seed_kept[at(face)]) {
    settle_face(face);
    return cube.face_loaded[at(face)];
  }
  // Never more than a face's bytes is read: anything longer is no face file.
  const platform::BoundedFile file = platform::read_file_bounded(face_file_path(cube.cube_dir, face), kFaceFileBytes);
  return file.status == platform::FileRead::ok && load_face_bytes(face, file.bytes);
}

void take_mended_face(int64_t face) {
  TexelCube& cube = texel_cube();
  if (!face_in_range(face) || !cube.face_loaded[at(face)] || cube.cube_dir.empty()) return;
  const std::string path = face_file_path(cube.cube_dir, face);
  if (!platform::watched_for_mends(path)) return;
  const std::optional<std::string> mended = platform::read_mended(path, kFaceFileBytes);
  if (mended && !own_face(face, *mended)) (void)load_face_bytes(face, *mended);
}

bool write_face_file(const std::string& directory, int64_t face) {
  if (directory.empty() || !face_in_range(face)) return false;
  const TexelCube& cube = texel_cube();
  // A face whose file was never seen is not written from the grid, which
  // holds only the seed there, never the file's texels: the face takes its
  // seed, or its file, once that can be seen.
  if (directory == cube.cube_dir && cube.seed_kept[at(face)] && !cube.face_loaded[at(face)]) return false;
  // One level only: a missing parent makes the write below fail.
  platform::make_dir(directory, kDirectoryMode);
  const std::string bytes = face_bytes(face);
  const std::string path = face_file_path(directory, face);
  // A turn that changed nothing on this face leaves the file as it is: the
  // file then holds these bytes already, and rewriting it would only cost.
  if (platform::file_holds(path, bytes) || platform::write_file_atomic(path, bytes)) {
    if (directory == cube.cube_dir) note_written(face, bytes);
    return true;
  }
  // The face goes to its file as soon as it reads again (the disk went away).
  if (directory == cube.cube_dir) platform::hold_rows(path, held_face_kind());
  return false;
}

}  // namespace orlem
