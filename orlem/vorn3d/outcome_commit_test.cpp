/*
 * Tests the outcome commit in two settings. One is the score and value arithmetic on an empty
 * in-memory grid. The other, through CommitFiles, is a cube opened in a directory, whose face-5
 * bytes and face files are checked after write_turn_faces. Only failed commits may record their
 * template id.
 */
#include "orlem/vorn3d/outcome_commit.h"

#include <gtest/gtest.h>

#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/cube_open.h"
#include "orlem/vorn3d/cube_test_support.h"
#include "orlem/vorn3d/texel_cube.h"
#include "platform/files.h"

namespace orlem {
namespace {

using cube_test::FreshCube;
using cube_test::texel_file_bytes;

TEST_F(FreshCube, CommitArithmetic) {
  struct Row {
    const char* label;
    int64_t index;    // as passed
    int64_t texel;    // where the committed texel is
    int64_t sorted;   // where it is after its cell is sorted (alone in its cell)
    int64_t score;
    bool success;
    int64_t want_score;
    int64_t want_value;
  };
  // The last row clamps to 29477, slot 16 of cell 1733; alone in its cell, the texel sorts to slot
  // 0, index 1733 * 17 = 29461.
  const Row rows[] = {
      {"success adds 350", 510, 510, 510, 100, true, 450, 2 * 17 + 3},
      {"success caps at 83520", 510, 510, 510, 83200, true, 83520, 2 * 17 + 3},
      {"success reaching the cap exactly", 510, 510, 510, 83170, true, 83520, 2 * 17 + 3},
      {"failure takes 45000", 510, 510, 510, 79000, false, 34000, 3},
      {"failure at 45000 gives the floor", 510, 510, 510, 45000, false, 17, 3},
      {"failure one above 45000 gives 1", 510, 510, 510, 45001, false, 1, 3},
      {"index -1 commits to texel 0", -1, 0, 0, 100, true, 450, 2 * 17 + 3},
      {"index 40000 commits to texel 29477", 40000, 29477, 1733 * 17, 100, true, 450, 2 * 17 + 3},
  };
  for (const Row& row : rows) {
    // Each row starts from an empty grid, so the previous row's texel cannot share the cell.
    reset_texel_grid("");
    // Key 104, neutral class with hue 3 (value 20), aux 1878 = linked cell 144 + 1734 * guard 1;
    // success should give value 37, failure value 3.
    texel_cube().grid[static_cast<std::size_t>(row.texel)] = Texel{104, 17 + 3, 1878, row.score};
    texel_outcome_apply(row.index, row.success);
    const Texel& t = texel_cube().grid[static_cast<std::size_t>(row.sorted)];
    EXPECT_EQ(t.key, 104) << row.label;
    EXPECT_EQ(t.aux, 1878) << row.label;
    EXPECT_EQ(t.value, row.want_value) << row.label;
    EXPECT_EQ(t.score, row.want_score) << row.label;
  }
}

TEST_F(FreshCube, FailedCommitRemembersTheTemplateAndSuccessKeepsIt) {
  // Template id 0 is stored like any other id.
  texel_outcome_commit(500, 0, false);
  EXPECT_EQ(texel_cube().last_failed_template_id, 0);
  texel_outcome_commit(500, 117, false);
  EXPECT_EQ(texel_cube().last_failed_template_id, 117);
  texel_outcome_commit(500, 110, true);
  EXPECT_EQ(texel_cube().last_failed_template_id, 117);
  texel_outcome_apply(500, false);
  EXPECT_EQ(texel_cube().last_failed_template_id, 117) << "the plain update remembers nothing";
}

struct CommitFiles : FreshCube {
  std::string dir() const { return home.path + "/vorn3d"; }
  // Bytes of face 5 that differ from `before`, as [first, last] offsets.
  std::pair<std::size_t, std::size_t> changed_span(const std::string& before) {
    const std::string after = face_bytes(dir(), 5);
    // first stays npos when no byte differs.
    std::size_t first = std::string::npos, last = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (before[i] != after[i]) {
        if (first == std::string::npos) first = i;
        last = i;
      }
    }
    return {first, last};
  }
};

// Template 104's texel is 27727 in face 5, offset 4 + 16 * 3162; its echo
// (score 30400) sits right behind it.
constexpr int64_t kTexel104 = 27727;
// Face 5 starts at texel 5 * 4913 = 24565, so this is texel 3162 of its face: a 4-byte header plus
// 16 bytes per texel puts it at byte 50596.
constexpr std::size_t kOffset104 = 4 + 16 * (27727 - 5 * 4913);

TEST_F(CommitFiles, SuccessAndFailureChangeOnlyTheCommittedTexel) {
  texel_cube_open(dir());
  const std::string seeded = face_bytes(dir(), 5);

  texel_outcome_commit(kTexel104, 104, true);
  write_turn_faces(dir(), 5, kTexel104);
  std::string now = face_bytes(dir(), 5);
  // The seeded value is already 35 (class 2, hue 1), so success changes only the score, from 76910
  // - 350 = 76560 to 76910.
  EXPECT_EQ(now.substr(kOffset104, 16), texel_file_bytes(104, 35, 1878, 76910));
  auto [first, last] = changed_span(seeded);
  EXPECT_GE(first, kOffset104 + 12) << "only the score digits change";
  EXPECT_LE(last, kOffset104 + 15);

  texel_outcome_commit(kTexel104, 104, false);
  write_turn_faces(dir(), 5, kTexel104);
  now = face_bytes(dir(), 5);
  // 76910 - 45000 = 31910, and class 0 with hue 1 makes value 1, so the value bytes now differ
  // from the seed too.
  EXPECT_EQ(now.substr(kOffset104, 16), texel_file_bytes(104, 1, 1878, 31910)) << "still above its echo";
  std::tie(first, last) = changed_span(seeded);
  EXPECT_GE(first, kOffset104 + 4);
  EXPECT_LE(last, kOffset104 + 15);
  EXPECT_EQ(texel_cube().last_failed_template_id, 104);

  // A second failure drops it to the floor, behind its echo.
  texel_outcome_commit(kTexel104, 104, false);
  write_turn_faces(dir(), 5, kTexel104);
  now = face_bytes(dir(), 5);
  // 31910 is not above 45000, so the score falls to 17; the sort moves the echo (1104, value 38,
  // score 30400) into this slot and the committed texel one slot behind.
  EXPECT_EQ(now.substr(kOffset104, 16), texel_file_bytes(1104, 38, 1878, 30400));
  EXPECT_EQ(now.substr(kOffset104 + 16, 16), texel_file_bytes(104, 1, 1878, 17));
}

TEST_F(CommitFiles, SpilledTexelWritesItsOwnFaceBesideP0s) {
  texel_cube_open(dir());
  // With every face file gone, any file present afterwards was written by the call.
  for (int64_t face = 0; face < 6; ++face) ASSERT_TRUE(platform::remove_tree(face_file_path(dir(), face)));
  // Index 4 * 4913 + 10 lies on face 4, so face 4 is written beside the p0 face 5.
  write_turn_faces(dir(), 5, 4 * 4913 + 10);
  EXPECT_TRUE(platform::file_exists(face_file_path(dir(), 5)));
  EXPECT_TRUE(platform::file_exists(face_file_path(dir(), 4)));
  for (int64_t face : {0, 1, 2, 3}) EXPECT_FALSE(platform::file_exists(face_file_path(dir(), face))) << face;

  ASSERT_TRUE(platform::remove_tree(face_file_path(dir(), 4)));
  write_turn_faces(dir(), 5, kTexel104);
  EXPECT_FALSE(platform::file_exists(face_file_path(dir(), 4))) << "one face when both are the same";
}

TEST_F(CommitFiles, CommitOntoAFaceWithoutItsFileUpdatesTheResetTexel) {
  std::string face0 = "VRN3";
  // Face 0 gets its four header bytes and 4913 reset texels, so the cube opens as an existing one.
  for (int i = 0; i < kTexelsPerFace; ++i) face0 += texel_file_bytes(0, 17, 0, 0);
  platform::make_dirs(dir());
  ASSERT_TRUE(platform::write_file(face_file_path(dir(), 0), face0));
  texel_cube_open(dir());  // an existing cube: face 5 has no file
  texel_outcome_commit(kTexel104, 104, true);
  write_turn_faces(dir(), 5, kTexel104);
  const std::string face5 = face_bytes(dir(), 5);
  // A whole face file: 4 + 16 * 4913 bytes.
  ASSERT_EQ(face5.size(), 78612u);
  // The reset texel (0, 17, 0, 0) became (0, 34, 0, 350) and sorted to slot 0.
  EXPECT_EQ(face5.substr(4 + 16 * (1631 * 17 - 5 * 4913), 16), texel_file_bytes(0, 34, 0, 350));
}

}  // namespace
}  // namespace orlem
