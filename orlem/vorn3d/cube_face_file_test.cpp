/*
 * Tests the face file format and its load and write rules, each on a fresh cube. FaceFiles builds
 * face files by hand (the magic, then 4913 texels of 16 bytes) and puts them where a user would.
 * The write tests check the digit order, channel clamping, skipped rewrites of unchanged bytes,
 * links replaced and one directory level made. The load tests call reset_texel_grid before
 * load_face_file so that the file, not the grid in memory, is what gets read.
 */
#include "orlem/vorn3d/cube_face_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "orlem/vorn3d/cube_test_support.h"
#include "orlem/vorn3d/texel_cube.h"
#include "platform/files.h"
#include "testing/hostile_file.h"

namespace orlem {
namespace {

using cube_test::texel_file_bytes;

struct FaceFiles : cube_test::FreshCube {
  std::string dir() const { return home.path + "/vorn3d"; }

  // A valid face file of empty texels with one texel set.
  std::string face_with(int64_t index_in_face, const std::string& texel16) {
    std::string bytes = "VRN3";
    // Every texel starts as the bytes an untouched grid texel is written as; only one slot is then
    // changed.
    for (int i = 0; i < kTexelsPerFace; ++i) bytes += texel_file_bytes(0, 17, 0, 0);
    // Texel n starts after the 4 magic bytes, at byte 4 + 16 * n.
    bytes.replace(4 + 16 * static_cast<std::size_t>(index_in_face), 16, texel16);
    return bytes;
  }
  // Written as the user would: a file the cube refused is kept away from by
  // the program's own writes.
  void put_face(int64_t face, const std::string& bytes) {
    platform::make_dirs(dir());
    std::ofstream out(face_file_path(dir(), face), std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    ASSERT_TRUE(out);
  }
};

TEST_F(FaceFiles, WritesDigitsLeastSignificantFirstAndClampsChannels) {
  // Face 2, texel 7. Worked digits: 83520 = 16·(1+17+289+4913) gives 16,16,16,16; 35 = 1 + 2·17
  // gives 1,2,0,0; 1878 = 8 + 8·17 + 6·289 gives 8,8,6,0; 90000 clamps to 83520.
  texel_cube().grid[4913 * 2 + 7] = Texel{83520, 35, 1878, 90000};
  // The negative channels clamp to 0, so this texel writes as (18, 0, 0, 0).
  texel_cube().grid[4913 * 2 + 8] = Texel{18, -4, 0, -3};
  // tmu_write changes only the overlay, so the file holds the grid's untouched texel at this slot.
  tmu_write(4913 * 2 + 9, Texel{5, 5, 5, 5});  // overlays are not written
  ASSERT_TRUE(write_face_file(dir(), 2));
  const std::string bytes = face_bytes(dir(), 2);
  ASSERT_EQ(bytes.size(), 78612u);
  EXPECT_EQ(bytes.substr(0, 4), "VRN3");
  EXPECT_EQ(bytes.substr(4 + 16 * 7, 16), std::string("\x10\x10\x10\x10\x01\x02\x00\x00\x08\x08\x06\x00\x10\x10\x10\x10", 16));
  EXPECT_EQ(bytes.substr(4 + 16 * 8, 16), texel_file_bytes(18, 0, 0, 0));
  EXPECT_EQ(bytes.substr(4 + 16 * 9, 16), texel_file_bytes(0, 17, 0, 0));
  struct stat info {};
  ASSERT_EQ(::stat(dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// A face whose file already holds its bytes is left as it is; a changed
// texel, another file, or a link where the face should be is written over.
TEST_F(FaceFiles, AFaceIsRewrittenOnlyWhenItsBytesChanged) {
  // write_file_atomic renames a temporary file into place, which gives a new inode; an unchanged
  // inode shows that no write happened.
  const auto inode_of = [](const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  const std::string path = face_file_path(dir(), 1);
  ASSERT_TRUE(write_face_file(dir(), 1));
  const ino_t first = inode_of(path);
  ASSERT_TRUE(write_face_file(dir(), 1));
  EXPECT_EQ(inode_of(path), first) << "the same bytes: not written again";

  texel_cube().grid[4913 + 3] = Texel{7, 18, 0, 500};
  ASSERT_TRUE(write_face_file(dir(), 1));
  EXPECT_NE(inode_of(path), first);
  EXPECT_EQ(face_bytes(dir(), 1).substr(4 + 16 * 3, 16), texel_file_bytes(7, 18, 0, 500));

  const std::string bytes = face_bytes(dir(), 1);
  ASSERT_TRUE(platform::write_file(dir() + "/elsewhere", bytes));
  ASSERT_TRUE(platform::remove_tree(path));
  // The link's target holds the same bytes, yet the test expects a regular file at the path
  // afterwards, not the link.
  ASSERT_EQ(::symlink((dir() + "/elsewhere").c_str(), path.c_str()), 0);
  ASSERT_TRUE(write_face_file(dir(), 1));
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "a link is replaced by the face itself";
  EXPECT_EQ(face_bytes(dir(), 1), bytes);
}

TEST_F(FaceFiles, WriteRefusesWhatItCannotName) {
  EXPECT_FALSE(write_face_file("", 0));
  EXPECT_FALSE(write_face_file(dir(), 6));
  EXPECT_FALSE(write_face_file(dir(), -1));
  // Both refusals come before make_dir, so no directory is created.
  EXPECT_FALSE(platform::file_exists(dir()));
  // The parent directory is missing, so the one-level make_dir cannot help and the atomic write
  // fails.
  EXPECT_FALSE(write_face_file(home.path + "/missing/vorn3d", 0)) << "only one level is created";
}

TEST_F(FaceFiles, LoadsOnceAndThenKeepsItsCopy) {
  put_face(4, face_with(20, texel_file_bytes(117, 36, 1734, 60000)));
  reset_texel_grid(dir());
  EXPECT_TRUE(load_face_file(4));
  const Texel t = texel_cube().grid[4 * 4913 + 20];
  EXPECT_EQ(t.key, 117);
  EXPECT_EQ(t.value, 36);
  EXPECT_EQ(t.aux, 1734);
  EXPECT_EQ(t.score, 60000);
  // The file changes on disk, but face 4 is already marked loaded, so load_face_file returns true
  // without reading it.
  put_face(4, face_with(20, texel_file_bytes(1, 1, 1, 1)));
  EXPECT_TRUE(load_face_file(4));
  EXPECT_EQ(texel_cube().grid[4 * 4913 + 20].key, 117) << "never re-read";
  EXPECT_FALSE(load_face_file(6));
}

TEST_F(FaceFiles, DamagedFilesAreNotLoaded) {
  const std::string good = face_with(0, texel_file_bytes(9, 1, 15606, 79000));
  struct Row {
    const char* label;
    std::string bytes;
  };
  // Each row fails the exact size check or the magic check before any texel is decoded.
  const Row rows[] = {
      {"one byte short", good.substr(0, 78611)},
      {"one byte long", good + "x"},
      {"other magic", "VRN4" + good.substr(4)},
      {"empty", ""},
  };
  for (const Row& row : rows) {
    put_face(1, row.bytes);
    reset_texel_grid(dir());
    EXPECT_FALSE(load_face_file(1)) << row.label;
    EXPECT_EQ(texel_cube().grid[4913].key, 0) << row.label;
    EXPECT_FALSE(texel_cube().face_loaded[1]) << row.label;
  }
  reset_texel_grid(dir());
  EXPECT_FALSE(load_face_file(3)) << "missing file";
}

// No more than a face's bytes is ever read: a planted pipe, device, directory
// or a 3 GB file is refused with one line, and reads of the face are empty.
TEST_F(FaceFiles, HostileFaceFilesAreRefusedWithOneLine) {
  struct Case {
    vesk_testing::Hostile kind;
    std::size_t planted_cap;  // the oversized file is one byte over this
  };
  std::vector<Case> cases;
  // Each hostile kind is planted with a cap of one face's size, and each case takes the next face
  // number.
  for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) cases.push_back({kind, kFaceFileBytes});
  // A 3 GiB file must be refused just like one that is a single byte over, since no more than
  // kFaceFileBytes is ever read.
  cases.push_back({vesk_testing::Hostile::oversized, std::size_t{3} << 30});
  int64_t face = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(vesk_testing::hostile_name(c.kind));
    const std::string path = face_file_path(dir(), face);
    ASSERT_TRUE(vesk_testing::plant_hostile(path, c.kind, c.planted_cap));
    reset_texel_grid(dir());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load_face_file(face));
    EXPECT_EQ(tmu_fetch(face * 4913).key, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), vesk_testing::refused_line(path, c.kind, kFaceFileBytes));
    EXPECT_FALSE(texel_cube().face_loaded[static_cast<std::size_t>(face)]);
    ++face;
  }
}

TEST_F(FaceFiles, BadLastDigitLeavesTheEarlierTexelsAndTheFaceUnloaded) {
  std::string bytes = face_with(4911, texel_file_bytes(104, 35, 1878, 76560));
  // Byte 78611 is the top score digit of texel 4912, and 17 is not a base-17 digit; texels 0 to
  // 4911 decode before this byte fails.
  bytes[78611] = 17;
  put_face(5, bytes);
  reset_texel_grid(dir());
  EXPECT_FALSE(load_face_file(5));
  EXPECT_FALSE(texel_cube().face_loaded[5]);
  EXPECT_EQ(texel_cube().grid[5 * 4913 + 4911].key, 104) << "texels before the bad one are in the grid";
  EXPECT_EQ(tmu_fetch(5 * 4913 + 4911).key, 0) << "reads of an unloaded face are empty";

  // The face stayed unloaded, so the next load reads the file again without a reset.
  bytes[78611] = 16;
  put_face(5, bytes);
  EXPECT_TRUE(load_face_file(5)) << "the next read tries the file again";
}

TEST_F(FaceFiles, RoundTripKeepsEveryTexel) {
  // Every channel stays within 0..83520 (i·3 peaks at 14736), so nothing is clamped and the round
  // trip must be exact.
  for (int64_t i = 0; i < kTexelsPerFace; ++i) texel_cube().grid[4913 * 3 + i] = Texel{i, i % 51, i * 3, 83520 - i};
  ASSERT_TRUE(write_face_file(dir(), 3));
  reset_texel_grid(dir());
  ASSERT_TRUE(load_face_file(3));
  for (int64_t i = 0; i < kTexelsPerFace; ++i) {
    const Texel& t = texel_cube().grid[4913 * 3 + i];
    ASSERT_EQ(t.key, i);
    ASSERT_EQ(t.value, i % 51);
    ASSERT_EQ(t.aux, i * 3);
    ASSERT_EQ(t.score, 83520 - i);
  }
}

}  // namespace
}  // namespace orlem
