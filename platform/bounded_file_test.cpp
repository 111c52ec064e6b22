#include "platform/bounded_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"

namespace platform {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class BoundedFileTest : public testing::Test {
 protected:
  TempDir dir{"bounded-file"};
  std::string at(const std::string& name) const { return dir.path + "/" + name; }
};

using vesk_testing::Hostile;

TEST_F(BoundedFileTest, WhatIsNoRegularFileWithinTheCapIsRefusedWithOneLine) {
  for (Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string path = at(vesk_testing::hostile_name(kind));
    ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, 100));
    CaptureStdout();
    const BoundedFile file = read_file_bounded(path, 100);
    EXPECT_EQ(GetCapturedStdout(), vesk_testing::refused_line(path, kind, 100));
    EXPECT_EQ(file.status, kind == Hostile::oversized ? FileRead::too_big : FileRead::not_regular);
    EXPECT_TRUE(file_refused(file.status));
    EXPECT_EQ(file.bytes, "");
  }
}

TEST_F(BoundedFileTest, AFileWithinTheCapIsReadAndAMissingOneIsQuiet) {
  struct Case {
    const char* name;
    std::size_t bytes;
  };
  for (const Case& c : {Case{"empty", 0}, Case{"at-cap", 100}}) {
    ASSERT_TRUE(write_file(at(c.name), std::string(c.bytes, 'x')));
    const BoundedFile file = read_file_bounded(at(c.name), 100);
    EXPECT_EQ(file.status, FileRead::ok) << c.name;
    EXPECT_EQ(file.bytes, std::string(c.bytes, 'x')) << c.name;
  }
  CaptureStdout();
  const BoundedFile missing = read_file_bounded(at("missing"), 100);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(missing.status, FileRead::missing);
  EXPECT_FALSE(file_refused(missing.status));
}

TEST_F(BoundedFileTest, ARefusalIsLoggedOnceUntilThePathReadsCleanly) {
  const std::string path = at("face");
  ASSERT_TRUE(write_file(path, std::string(20, 'x')));
  std::vector<std::string> logs;
  for (std::size_t cap : {10, 10, 20, 10}) {
    CaptureStdout();
    read_file_bounded(path, cap);
    logs.push_back(GetCapturedStdout());
  }
  const std::string refused = "file refused: " + path + ": over 10 bytes\n";
  EXPECT_EQ(logs, (std::vector<std::string>{refused, "", "", refused}));
}

TEST_F(BoundedFileTest, AHeadIsReadFromARegularFileOfAnySize) {
  ASSERT_TRUE(write_file(at("long"), "0123456789"));
  ASSERT_EQ(::symlink(at("long").c_str(), at("link").c_str()), 0);
  ASSERT_TRUE(vesk_testing::plant_hostile(at("fifo"), Hostile::fifo, 0));
  ASSERT_TRUE(vesk_testing::plant_hostile(at("zero"), Hostile::link_to_dev_zero, 0));
  ASSERT_TRUE(vesk_testing::plant_hostile(at("dir"), Hostile::directory, 0));
  struct Case {
    const char* label;
    std::string path;
    FileLinks links;
    FileRead status;
    std::string bytes;
    std::string log;
  };
  const std::string not_regular = ": not a regular file\n";
  const Case cases[] = {
      {"a longer file gives its head", at("long"), FileLinks::follow, FileRead::ok, "0123", ""},
      {"a link is followed", at("link"), FileLinks::follow, FileRead::ok, "0123", ""},
      {"or refused", at("link"), FileLinks::refuse, FileRead::not_regular, "", "file refused: " + at("link") + not_regular},
      {"a FIFO", at("fifo"), FileLinks::follow, FileRead::not_regular, "", "file refused: " + at("fifo") + not_regular},
      {"a device", at("zero"), FileLinks::follow, FileRead::not_regular, "", "file refused: " + at("zero") + not_regular},
      {"a directory", at("dir"), FileLinks::refuse, FileRead::not_regular, "", "file refused: " + at("dir") + not_regular},
      {"a NUL names no file", at("long") + std::string(1, '\0') + "x", FileLinks::follow, FileRead::missing, "", ""},
      {"missing", at("missing"), FileLinks::refuse, FileRead::missing, "", ""},
  };
  for (const Case& c : cases) {
    CaptureStdout();
    const BoundedFile file = read_file_head(c.path, 4, c.links);
    EXPECT_EQ(GetCapturedStdout(), c.log) << c.label;
    EXPECT_EQ(file.status, c.status) << c.label;
    EXPECT_EQ(file.bytes, c.bytes) << c.label;
  }
  EXPECT_EQ(read_file_head(at("long"), 40).bytes, "0123456789");
  EXPECT_EQ(read_file_bounded(at("long") + std::string(1, '\0'), 40).status, FileRead::missing);
}

TEST_F(BoundedFileTest, LinesComeOneByOneAndOverlongOnesAreSkipped) {
  const std::string path = at("hist");
  const std::string long_line(70000, 'y');  // spans more than one read
  const std::string longest_kept(4999, 'z');
  ASSERT_TRUE(write_file(path, "one\n\n" + long_line + "\ntwo\r\n" + longest_kept + "\n" + long_line + "\nlast"));
  std::vector<std::string> lines;
  CaptureStdout();
  const FileRead status = read_lines_bounded(path, 4999, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(GetCapturedStdout(), "file " + path + ": skipped 2 lines over 4999 bytes\n");
  EXPECT_EQ(status, FileRead::ok);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two\r", longest_kept, "last"}));

  lines.clear();
  read_lines_bounded(path, long_line.size(), [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", long_line, "two\r", longest_kept, long_line, "last"}));
}

TEST_F(BoundedFileTest, LinesOfWhatIsNoRegularFileAreNeverRead) {
  for (Hostile kind : {Hostile::fifo, Hostile::link_to_dev_zero, Hostile::directory}) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string path = at(vesk_testing::hostile_name(kind));
    ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, 0));
    int calls = 0;
    CaptureStdout();
    EXPECT_EQ(read_lines_bounded(path, 100, [&](std::string_view) { ++calls; }), FileRead::not_regular);
    EXPECT_EQ(GetCapturedStdout(), vesk_testing::refused_line(path, kind, 100));
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(read_lines_bounded(at("missing"), 100, [](std::string_view) {}), FileRead::missing);
}

}  // namespace
}  // namespace platform
