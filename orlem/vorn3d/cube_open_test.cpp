#include "orlem/vorn3d/cube_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/cube_test_support.h"
#include "orlem/vorn3d/outcome_commit.h"
#include "orlem/vorn3d/texel_cube.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/temp.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"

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

// What stands at face_0 and is no face to read (a folder, a FIFO, a link that
// leads nowhere, a file the program may not read) beside the user's faces 1
// to 5 makes no new cube: the grid is reset for lazy loading. A face_0 that
// is not there makes one, which writes only the faces not there. Either way
// the user's faces come from their files, and the seed writes none of them
// over. Runs as an ordinary user, whom a file of mode 0 refuses.
TEST_F(CubeOpen, NoFaceTheUserKeepsIsWrittenOverByTheSeed) {
  const auto work = [] {
    platform::TempDir temp{"cube-refused"};
    vesk_testing::ScopedEnv home{"HOME", temp.path.c_str()};
    std::string users_face = "VRN3";
    for (int64_t i = 0; i < kTexelsPerFace; ++i) users_face += texel_file_bytes(9, 35, 100, 5000);
    struct Planted {
      const char* label;
      std::function<bool(const std::string&)> plant;
    };
    const Planted planted[] = {
        {"a folder", [](const std::string& path) { return platform::make_dirs(path); }},
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }},
        {"a link that leads nowhere",
         [](const std::string& path) { return ::symlink((path + ".gone").c_str(), path.c_str()) == 0; }},
        {"a file it may not read",
         [&](const std::string& path) {
           return platform::write_file(path, users_face) && ::chmod(path.c_str(), 0) == 0;
         }},
        {"nothing", [](const std::string&) { return true; }},
    };
    std::string found;
    int round = 0;
    for (const Planted& p : planted) {
      const std::string dir = temp.path + "/vorn3d-" + std::to_string(++round);
      if (!platform::make_dirs(dir)) return std::string("no folder");
      for (int64_t face = 1; face < kCubeFaces; ++face) {
        if (!platform::write_file(face_file_path(dir, face), users_face)) return std::string("no face");
      }
      if (!p.plant(face_file_path(dir, 0))) return std::string("not planted: ") + p.label;
      texel_cube_forget_open();
      testing::internal::CaptureStdout();
      texel_cube_open(dir);
      const int64_t key = tmu_fetch(3 * kTexelsPerFace + 100).key;
      testing::internal::GetCapturedStdout();
      int kept = 0;
      for (int64_t face = 1; face < kCubeFaces; ++face) {
        kept += platform::read_file(face_file_path(dir, face)).value_or("") == users_face ? 1 : 0;
      }
      found += std::string(p.label) + ": " + std::to_string(kept) + " faces kept, face 3 reads key " +
               std::to_string(key) + "\n";
    }
    return found;
  };
  std::string why;
  const std::optional<std::string> found = vesk_testing::as_ordinary_user(work, &why);
  ASSERT_TRUE(found.has_value()) << why;
  EXPECT_EQ(*found,
            "a folder: 5 faces kept, face 3 reads key 9\n"
            "a FIFO: 5 faces kept, face 3 reads key 9\n"
            "a link that leads nowhere: 5 faces kept, face 3 reads key 9\n"
            "a file it may not read: 5 faces kept, face 3 reads key 9\n"
            "nothing: 5 faces kept, face 3 reads key 9\n");
}

// A cube opened while face_0 could not be seen (HOME a link to a disk not
// mounted yet) is told new or existing by face_0 once it can be: an outcome
// committed meanwhile (the agent's or trennit's) writes no face from the seeded
// grid; a disk that comes without the cube gets a new cube, seeded face by
// face at the next try (a beat), its trap texel whole; one that comes with the
// user's face_0 holds an existing cube, whose faces not there stay unwritten
// and read as empty texels.
TEST_F(CubeOpen, ACubeOpenedBeforeFace0CouldBeSeenIsSeededFaceByFaceOnlyWhenItIsNew) {
  std::string users_face = "VRN3";
  for (int64_t i = 0; i < kTexelsPerFace; ++i) users_face += texel_file_bytes(7, 35, 100, 5000);
  constexpr int64_t trap = 29155;
  std::string found;
  for (const bool users_cube : {false, true}) {
    platform::TempDir temp{"cube-late"};
    const std::string disk = temp.path + "/disk";
    const std::string linked = temp.path + "/home";
    ASSERT_EQ(::symlink(disk.c_str(), linked.c_str()), 0);
    vesk_testing::ScopedEnv home{"HOME", linked.c_str()};
    const std::string cube = linked + "/.local/share/nevo/orlem/vorn3d";
    texel_cube_forget_open();
    testing::internal::CaptureStdout();
    texel_cube_open(cube);
    texel_outcome_apply(trap + 1, true);
    write_turn_faces(cube, 5, trap + 1);
    std::string line = std::string(users_cube ? "the user's face_0" : "an empty disk") + ":";
    if (platform::file_exists(disk)) line += " made past the link";
    // The disk comes, outside the program.
    std::error_code made;
    std::filesystem::create_directories(users_cube ? disk + "/.local/share/nevo/orlem/vorn3d" : disk, made);
    if (users_cube) std::ofstream(face_file_path(cube, 0), std::ios::binary) << users_face;
    platform::write_all_held();
    testing::internal::GetCapturedStdout();
    line += " faces";
    for (int64_t face = 0; face < kCubeFaces; ++face) {
      if (platform::file_exists(face_file_path(cube, face))) line += " " + std::to_string(face);
    }
    reset_texel_grid(cube);
    const Texel t = tmu_fetch(trap);
    line += ", trap " + std::to_string(t.key) + " " + std::to_string(t.score) + ", face 0 key " +
            std::to_string(tmu_fetch(0).key) + "\n";
    found += line;
  }
  EXPECT_EQ(found,
            "an empty disk: faces 0 1 2 3 4 5, trap 9 79000, face 0 key 0\n"
            "the user's face_0: faces 0, trap 0 0, face 0 key 7\n");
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
