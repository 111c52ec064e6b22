/*
 * Tests the frame table through the files it leaves in a temporary directory. It covers look-up
 * thresholds and ties, merging on save and the row cap, refusal of a table that is not a file, and
 * delivery of held rows once the file reads. A clock seam fixes every save time at 1700000123
 * seconds.
 */
#include "env/gui/frame_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"

namespace env {
namespace {

constexpr const char* kHash = "00000000000000ff";

// Each test gets a fresh temporary root with the table two folders deep, so the first save must
// create the parent folders.
struct Table {
  platform::TempDir root{"guitest-lut"};
  std::string dir = root.path + "/deep/app";
  std::string file = dir + "/gui_lut.tsv";
  std::string bytes() const { return platform::read_file(file).value_or("<none>"); }
  void write(const std::string& text) const {
    platform::make_dirs(dir);
    platform::write_file(file, text);
  }
};

// Makes count rows with distinct 16-digit hashes counting up from 0x10000, each with count 1 and
// time 5.
std::string rows_of(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016x", 0x10000 + i);
    text += std::string(hash) + "\tapp\tscreen " + std::to_string(i) + "\t1\t5\n";
  }
  return text;
}

TEST(FrameTable, LookupWithinSixBits) {
  Table table;
  struct Row {
    const char* label;
    std::string text;
    bool hit;
    const char* description;
    int64_t distance;
  };
  const Row rows[] = {
      {"distance 6 is a hit", "000000000000003f\tapp\tsix\t1\t5\n", true, "six", 6},
      {"distance 7 is not", "000000000000007f\tapp\tseven\t1\t5\n", false, "", 0},
      {"the first of two at the same distance",
       "0000000000000003\tapp\tfirst\t1\t5\n0000000000000030\tapp\tsecond\t1\t5\n", true, "first", 2},
      {"the nearer row wins", "000000000000000f\tapp\tfar\t1\t5\n0000000000000001\tx\tnear\\tby\t1\t5\n", true,
       "near\tby", 1},
      {"the nearest row has no description",
       "000000000000000f\tapp\tfar\t1\t5\n0000000000000000\tapp\t\t1\t5\n", false, "", 0},
      {"rows under four fields and bad hashes never hit",
       "0000000000000000\tapp\tshort\n000000000000000g\tapp\tbad\t1\t5\n", false, "", 0},
      {"the application name plays no part", "0000000000000000\tother\tsame\t1\t5\n", true, "same", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    table.write(row.text);
    std::string description = "?";
    int64_t distance = -1;
    EXPECT_EQ(gui_lut_lookup(table.dir, "0000000000000000", description, distance), row.hit);
    if (row.hit) {
      EXPECT_EQ(description, row.description);
      EXPECT_EQ(distance, row.distance);
    }
  }
  std::string description;
  int64_t distance = 0;
  EXPECT_FALSE(gui_lut_lookup("", kHash, description, distance));
  EXPECT_FALSE(gui_lut_lookup(table.dir, "00ff", description, distance));
  EXPECT_FALSE(gui_lut_lookup(table.root.path + "/none", kHash, description, distance));
}

// The seam reports nanoseconds, and the save writes whole seconds.
int64_t fake_wall() { return int64_t{1700000123} * 1000000000; }
double fake_mono() { return 0; }
void no_sleep(double) {}

TEST(FrameTable, SaveAddsOrRefreshesAndKeepsAtMost512Rows) {
  const platform::ClockSeam seam{fake_mono, fake_wall, no_sleep};
  platform::set_clock_seam(&seam);
  Table table;
  gui_lut_save(table.dir, kHash, "my\tapp", "APP: x\nHUD: none");
  EXPECT_EQ(table.bytes(), "00000000000000ff\tmy\\tapp\tAPP: x\\nHUD: none\t1\t1700000123\n")
      << "the folder is made with its parents";

  // The short row is dropped. kHash's count goes from 41 to 42, and the row whose count is "x" is
  // kept verbatim because it is not kHash.
  table.write("aaaaaaaaaaaaaaaa\tapp\tother\t3\t9\nshort\trow\n00000000000000ff\told\tolder\t41\t9\n"
              "bbbbbbbbbbbbbbbb\tapp\tlast\tx\t9\n");
  gui_lut_save(table.dir, kHash, "app", "new");
  EXPECT_EQ(table.bytes(),
            "aaaaaaaaaaaaaaaa\tapp\tother\t3\t9\n00000000000000ff\tapp\tnew\t42\t1700000123\n"
            "bbbbbbbbbbbbbbbb\tapp\tlast\tx\t9\n");
  table.write("00000000000000ff\tapp\told\tmany\t9\n");
  gui_lut_save(table.dir, kHash, "app", "again");
  EXPECT_EQ(table.bytes(), "00000000000000ff\tapp\tagain\t1\t1700000123\n") << "a count that is no number restarts";

  const std::string six_hundred = rows_of(600);
  table.write(six_hundred);
  gui_lut_save(table.dir, kHash, "app", "newest");
  // Of the 600 rows, the first 511 are kept and the new row is appended after them.
  EXPECT_EQ(table.bytes(), rows_of(511) + "00000000000000ff\tapp\tnewest\t1\t1700000123\n");

  // Invalid hashes, an empty description and an empty directory must each leave "x\n" untouched.
  table.write("x\n");
  for (const char* hash : {"00ff", "00000000000000ff0"}) gui_lut_save(table.dir, hash, "app", "d");
  gui_lut_save(table.dir, kHash, "app", "");
  gui_lut_save("", kHash, "app", "d");
  EXPECT_EQ(table.bytes(), "x\n") << "nothing to save";
  platform::set_clock_seam(nullptr);
}

TEST(FrameTable, ATableThatIsNoFileIsLeftAlone) {
  Table table;
  // The table path is made a directory, so both the save and the look-up must leave it as it is.
  ASSERT_TRUE(platform::make_dirs(table.file));
  gui_lut_save(table.dir, kHash, "app", "d");
  EXPECT_TRUE(platform::is_directory(table.file));
  std::string description;
  int64_t distance = 0;
  EXPECT_FALSE(gui_lut_lookup(table.dir, kHash, description, distance));
  // Clears the held rows so later tests start with none.
  platform::forget_held();
}

// Rows saved while the table is refused (a FIFO, a folder, a file past its
// cap) are held and reach it once the user mends it: each in place of its
// hash's row there, its saves added to that row's count, the user's other
// rows kept, and nothing merged in twice.
TEST(FrameTable, RowsSavedWhileTheTableIsRefusedReachItOnceItReads) {
  const platform::ClockSeam seam{fake_mono, fake_wall, no_sleep};
  platform::set_clock_seam(&seam);
  for (vesk_testing::Hostile kind : {vesk_testing::Hostile::fifo, vesk_testing::Hostile::directory,
                                     vesk_testing::Hostile::oversized}) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    Table table;
    // Each hostile kind is planted at the table path with an 8 MiB size, matching the table cap.
    ASSERT_TRUE(vesk_testing::plant_hostile(table.file, kind, std::size_t{8} << 20));
    ::testing::internal::CaptureStdout();
    gui_lut_save(table.dir, kHash, "app", "first");
    gui_lut_save(table.dir, "cccccccccccccccc", "app", "new screen");
    gui_lut_save(table.dir, kHash, "app", "again");
    std::string description;
    int64_t distance = 0;
    // While the table is refused, a look-up misses and the hostile file stays in place.
    EXPECT_FALSE(gui_lut_lookup(table.dir, kHash, description, distance));
    EXPECT_TRUE(vesk_testing::still_hostile(table.file, kind, std::size_t{8} << 20));
    ASSERT_TRUE(platform::remove_tree(table.file));
    // The file is replaced with a readable table holding kHash at count 40.
    std::ofstream(table.file) << "00000000000000ff\tapp\told\t40\t9\naaaaaaaaaaaaaaaa\tapp\tother\t3\t9\n";
    // This look-up merges the held rows. kHash was saved twice, so its count becomes 40 + 2 = 42
    // with the last description "again". The cccc… row is appended with count 1.
    EXPECT_TRUE(gui_lut_lookup(table.dir, kHash, description, distance));
    EXPECT_EQ(description, "again");
    // The held rows were let go after the write, so a second look-up must not add the saves again.
    EXPECT_TRUE(gui_lut_lookup(table.dir, kHash, description, distance)) << "a second look-up merges nothing again";
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(table.bytes(),
              "00000000000000ff\tapp\tagain\t42\t1700000123\naaaaaaaaaaaaaaaa\tapp\tother\t3\t9\n"
              "cccccccccccccccc\tapp\tnew screen\t1\t1700000123\n");
    EXPECT_EQ(platform::held_rows(table.file), nullptr);
  }
  platform::set_clock_seam(nullptr);
}

}  // namespace
}  // namespace env
