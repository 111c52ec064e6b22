/*
 * Tests the hash bit layout, hash distance and region differences against thumbnails built pixel
 * by pixel from small lambdas.
 */
#include "env/gui/frame_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

// Builds the 72 bytes row by row from row 0, in the same layout the hash and region diff index.
std::string thumb_of(unsigned char (*pixel)(int row, int column)) {
  std::string thumb;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 9; ++c) thumb.push_back(static_cast<char>(pixel(r, c)));
  return thumb;
}

TEST(FrameHash, DifferenceHashOfTheThumbnail) {
  struct Row {
    const char* label;
    unsigned char (*pixel)(int, int);
    const char* hash;
  };
  const Row rows[] = {
      {"flat", [](int, int) -> unsigned char { return 77; }, "0000000000000000"},
      {"every pixel brighter than its right neighbour",
       [](int, int c) -> unsigned char { return static_cast<unsigned char>(250 - c * 20); }, "ffffffffffffffff"},
      {"darker to the right only in row 0",
       [](int r, int c) -> unsigned char { return static_cast<unsigned char>(r == 0 ? 200 - c : 50); },
       "ff00000000000000"},
      {"only pixel (0,0) above its neighbour; bytes read unsigned",
       [](int r, int c) -> unsigned char { return r == 0 && c == 0 ? 200 : 100; }, "8000000000000000"},
      {"only pixel (7,7)", [](int r, int c) -> unsigned char { return r == 7 && c == 7 ? 9 : 1; }, "0000000000000001"},
      {"the ninth column takes no bit of its own",
       [](int, int c) -> unsigned char { return c == 8 ? 0 : 255; }, "0101010101010101"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string thumb = thumb_of(row.pixel);
    EXPECT_EQ(gui_frame_hash(thumb), row.hash);
    // Appending bytes checks that only the first 72 are ever read.
    thumb += "extra bytes are never used";
    EXPECT_EQ(gui_frame_hash(thumb), row.hash);
  }
  EXPECT_EQ(gui_frame_hash(std::string(71, 'x')), "");
}

TEST(FrameHash, DistanceInBits) {
  struct Row {
    const char* a;
    const char* b;
    int64_t distance;
  };
  const Row rows[] = {
      {"0123456789abcdef", "0123456789abcdef", 0},
      {"0000000000000000", "0000000000000001", 1},
      {"0000000000000000", "ffffffffffffffff", 64},
      {"00000000000000FF", "00000000000000ff", 0},
      {"8000000000000000", "0000000000000000", 1},
      {"000000000000000", "0000000000000000", 64},
      {"000000000000000g", "0000000000000000", 64},
      {"00000000000000000", "0000000000000000", 64},
      {"", "", 64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " " + row.b);
    EXPECT_EQ(hash_distance(row.a, row.b), row.distance);
    // Each pair is also checked in reverse order to show the distance is symmetric.
    EXPECT_EQ(hash_distance(row.b, row.a), row.distance);
  }
}

TEST(FrameRegionDiff, DisplayRowsAndViewRows) {
  const std::string black(72, '\0');
  struct Row {
    const char* label;
    std::string cur;
    int64_t hud;
    int64_t view;
  };
  std::string view_only = black;
  // Indices 18 to 62 are exactly the view rows, so 45 × 200 / 45 gives a view mean of 200 and a
  // display mean of 0.
  for (int i = 18; i < 63; ++i) view_only[i] = static_cast<char>(200);
  std::string hud_only = black;
  // 0 and 17 are the first and last display bytes above the view, and 63 and 71 those below it.
  // Their sum is 108, and 108 / 27 = 4.
  for (int i : {0, 17, 63, 71}) hud_only[i] = static_cast<char>(27);  // 4 * 27 / 27
  std::string rounded = black;
  rounded[20] = static_cast<char>(89);  // 89 / 45 rounds down to 1
  const Row rows[] = {
      {"same", black, 0, 0},
      {"view rows only", view_only, 0, 200},
      {"display rows only, at the region edges", hud_only, 4, 0},
      {"rounded down", rounded, 0, 1},
      {"all white", std::string(72, '\xFF'), 255, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    int64_t hud = -1;
    int64_t view = -1;
    EXPECT_TRUE(frame_region_diff(black, row.cur, hud, view));
    EXPECT_EQ(hud, row.hud);
    EXPECT_EQ(view, row.view);
  }
  int64_t hud = 0;
  int64_t view = 0;
  EXPECT_FALSE(frame_region_diff("", black, hud, view));
  EXPECT_EQ(hud, 255);
  EXPECT_EQ(view, 255);
  hud = view = 0;
  EXPECT_FALSE(frame_region_diff(black, std::string(71, '\0'), hud, view));
  // The sum 510 shows both outputs were set to 255 when only the second thumbnail is short.
  EXPECT_EQ(hud + view, 510);
}

}  // namespace
}  // namespace env
