#include "orlem/vorn3d/cube_open.h"

#include <gtest/gtest.h>

#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/cube_test_support.h"
#include "orlem/vorn3d/texel_cube.h"
#include "platform/files.h"

namespace orlem {
namespace {

using cube_test::file_offset;
using cube_test::texel_file_bytes;

struct CubeOpen : cube_test::FreshCube {
  std::string dir() const { return home.path + "/vorn3d"; }
  std::string texel_in_file(int64_t index) {
    return face_bytes(dir(), index / kTexelsPerFace).substr(file_offset(index), 16);
  }
};

struct SeededTexel {
  const char* label;
  int64_t index;
  Texel texel;
};

// Words are placed by their hash here ("clamp" at (5, 10, 16), "modulo" at (3, 9, 9)).
const SeededTexel kSeeds[] = {
    {"trap, first slot of (5, 15, 15)", 29155, {9, 1, 9 * 1734, 79000}},
    {"anchor, first slot of (0, 8, 8)", 2448, {1, 34, 1734, 80500}},
    {"template 104 at position 3", 27727, {104, 35, 1878, 76560}},
    {"echo of 104", 27728, {1104, 38, 1878, 30400}},
    {"template 105 links to the trap under guard 9", 17493, {105, 35, 17321, 76200}},
};

TEST_F(CubeOpen, NewCubeGetsSixFacesHoldingTheSeeds) {
  texel_cube_open(dir());
  for (int64_t face = 0; face < 6; ++face) {
    EXPECT_EQ(face_bytes(dir(), face).size(), 78612u) << face;
  }
  for (const SeededTexel& seed : kSeeds) {
    EXPECT_EQ(texel_in_file(seed.index),
              texel_file_bytes(seed.texel.key, seed.texel.value, seed.texel.aux, seed.texel.score))
        << seed.label;
  }
  // The trap, the anchor and two texels for each of the 25 templates.
  int64_t stored = 0;
  for (const Texel& t : texel_cube().grid) stored += texel_is_empty(t) ? 0 : 1;
  EXPECT_EQ(stored, 52);
  EXPECT_EQ(texel_cube().cube_dir, dir());
}

TEST_F(CubeOpen, OpensOnceAndLaterDirectoriesChangeNothing) {
  texel_cube_open("");
  EXPECT_EQ(texel_cube().grid[29155].key, 9) << "seeded grid without files";
  texel_cube_open(dir());
  EXPECT_FALSE(platform::file_exists(dir()));
  EXPECT_TRUE(texel_cube().cube_dir.empty());
}

TEST_F(CubeOpen, ExistingCubeDropsTheSeedsAndLoadsFacesLazily) {
  std::string face0 = "VRN3";
  for (int i = 0; i < kTexelsPerFace; ++i) face0 += texel_file_bytes(0, 17, 0, 0);
  face0.replace(file_offset(2448), 16, texel_file_bytes(1, 34, 1734, 80850));
  platform::make_dirs(dir());
  ASSERT_TRUE(platform::write_file(face_file_path(dir(), 0), face0));

  texel_cube_open(dir());
  for (bool loaded : texel_cube().face_loaded) EXPECT_FALSE(loaded);
  EXPECT_EQ(texel_cube().grid[29155].key, 0) << "no seeded texel stays in memory";
  EXPECT_EQ(tmu_fetch(2448).score, 80850) << "face 0 comes from its file";
  EXPECT_EQ(tmu_fetch(29155).key, 0) << "face 5 has no file";
  EXPECT_FALSE(platform::file_exists(face_file_path(dir(), 5))) << "nothing is written";
}

TEST_F(CubeOpen, SpineSeedingAloneLeavesTheCubeWithoutFiles) {
  seed_spine_texels("", "");
  EXPECT_EQ(texel_cube().grid[2448].key, 1);
  texel_cube().grid[2448].score = 5;
  seed_spine_texels("", "");
  EXPECT_EQ(texel_cube().grid[2448].score, 5) << "seeds only once";
}

TEST_F(CubeOpen, BrokenLawsSealHaltsBeforeAnyTexelIsWritten) {
  const std::string root = home.path + "/root";
  ASSERT_TRUE(platform::make_dirs(root + "/vesk/a1"));
  ASSERT_TRUE(platform::write_file(root + "/vesk/a1/_tavrel_root.gf17", "0000000000000000000000000000000000"));
  vesk_testing::ScopedEnv ai_root("VESK_AI_ROOT", root.c_str());
  EXPECT_EXIT(texel_cube_open(dir()), ::testing::ExitedWithCode(17), "TAVREL TAMPER HALT");
  EXPECT_FALSE(platform::file_exists(dir()));
}

}  // namespace
}  // namespace orlem
