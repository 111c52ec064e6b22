#include "platform/file_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/file_faults.h"
#include "testing/hostile_file.h"
#include "testing/sparse_file.h"

namespace platform {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class FileTailTest : public testing::Test {
 protected:
  TempDir dir{"file-tail"};
  std::string path = dir.path + "/lines";

  struct Read {
    FileRead status = FileRead::missing;
    std::vector<std::string> lines;
    std::string log;
  };
  Read tail(std::size_t max_tail_bytes, std::size_t max_line_bytes) {
    Read read;
    CaptureStdout();
    read.status = read_tail_lines(path, max_tail_bytes, max_line_bytes,
                                  [&](std::string_view line) { read.lines.emplace_back(line); });
    read.log = GetCapturedStdout();
    return read;
  }
  Read whole(std::size_t max_line_bytes) {
    Read read;
    CaptureStdout();
    read.status = read_lines_bounded(path, max_line_bytes, [&](std::string_view line) { read.lines.emplace_back(line); });
    read.log = GetCapturedStdout();
    return read;
  }
};

// Within the bound nothing differs from reading the whole file: the same
// lines, status and log lines, over-long lines and a last line without its
// line feed included.
TEST_F(FileTailTest, AFileWithinTheBoundGivesWhatTheWholeFileGives) {
  const std::string long_line(50, 'x');
  const std::string texts[] = {
      "",
      "\n",
      "one",
      "one\n\ntwo\r\n",
      "one\n" + long_line + "\ntwo\n" + long_line,
      long_line + "\n" + long_line + "\nlast",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(write_file(path, text));
    const Read expected = whole(20);
    for (const std::size_t bound : {text.size(), text.size() + 1, std::size_t{1} << 20}) {
      const Read read = tail(bound, 20);
      EXPECT_EQ(read.status, expected.status);
      EXPECT_EQ(read.lines, expected.lines);
      EXPECT_EQ(read.log, expected.log);
    }
  }
}

// Past the bound, only the lines that begin within it are given: the line
// it cuts is left out whole, and is not counted as over-long.
TEST_F(FileTailTest, ALongerFileGivesTheLinesThatBeginWithinTheBound) {
  const std::string text = "first\nsecond\n" + std::string(30, 'x') + "\nthird\nlast";
  ASSERT_TRUE(write_file(path, text));
  const std::string skipped = "file " + path + ": skipped 1 line over 20 bytes\n";
  struct Case {
    const char* label;
    std::size_t bound;
    std::vector<std::string> lines;
    std::string log;
  };
  const std::size_t from_second = text.size() - text.find("second");
  const std::size_t from_long = text.size() - text.find('x');
  const Case cases[] = {
      {"the bound at the start of a line", from_second, {"second", "third", "last"}, skipped},
      {"the bound a byte into that line", from_second - 1, {"third", "last"}, skipped},
      {"the bound at the start of an over-long line", from_long, {"third", "last"}, skipped},
      {"the bound inside an over-long line", from_long - 1, {"third", "last"}, ""},
      {"the bound inside the last line", 2, {}, ""},
      {"no bytes at all", 0, {}, ""},
  };
  for (const Case& c : cases) {
    const Read read = tail(c.bound, 20);
    EXPECT_EQ(read.status, FileRead::ok) << c.label;
    EXPECT_EQ(read.lines, c.lines) << c.label;
    EXPECT_EQ(read.log, c.log) << c.label;
  }
}

// A file of 3 GiB costs only its last bytes; the hole before them is never read.
TEST_F(FileTailTest, AHugeFileIsReadFromItsEnd) {
  ASSERT_TRUE(vesk_testing::write_sparse_file(path, "the very first line\n", vesk_testing::kThreeGiB,
                                              "\nnext to last\nlast\n"));
  const Read read = tail(4096, 1024);
  EXPECT_EQ(read.status, FileRead::ok);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"next to last", "last"}));
  EXPECT_EQ(read.log, "");
}

TEST_F(FileTailTest, WhatIsNoRegularFileIsNeverReadAndSaysSo) {
  using vesk_testing::Hostile;
  for (Hostile kind : {Hostile::fifo, Hostile::link_to_dev_zero, Hostile::directory, Hostile::dangling_link}) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    path = dir.path + "/" + vesk_testing::hostile_name(kind);
    ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, 0));
    const Read read = tail(100, 100);
    EXPECT_EQ(read.status, FileRead::not_regular);
    EXPECT_EQ(read.log, vesk_testing::refused_line(path, kind, 0));
    EXPECT_TRUE(read.lines.empty());
  }
  path = dir.path + "/missing";
  const Read missing = tail(100, 100);
  EXPECT_EQ(missing.status, FileRead::missing);
  EXPECT_EQ(missing.log, "");
}

// A read that fails part-way (an I/O error on the disk) refuses the file as
// one that cannot be opened: the caller learns that what it was handed is not
// the file's end, and nothing rewrites the file in this run.
TEST_F(FileTailTest, AReadThatFailsPartWayRefusesTheFile) {
  std::string text;
  for (int n = 0; n < 20000; ++n) text += "line " + std::to_string(n) + "\n";
  ASSERT_TRUE(write_file(path, text));
  vesk_testing::fail_reads_past(path, static_cast<off_t>(text.size() / 2));
  const Read read = tail(1 << 20, 100);
  vesk_testing::clear_file_faults();
  EXPECT_EQ(read.status, FileRead::unreadable);
  EXPECT_EQ(read.log, "file refused: " + path + ": Input/output error\n");
  EXPECT_FALSE(read.lines.empty()) << "the fault came after the first chunks";
  EXPECT_TRUE(kept_away(path));
}

}  // namespace
}  // namespace platform
