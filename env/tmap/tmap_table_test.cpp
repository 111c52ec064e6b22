/*
 * Tests the thought map table through its file: recording, score folding, saturation, the row cap,
 * escaping, loading of odd lines, refusal of a hostile file, outcomes held while the path leads
 * nowhere, and two processes writing at once. Every test pins the wall clock and installs an empty
 * sphere, so last_seen is always 1700000000 and the category always 0.misc. Rows are read back
 * with a fresh load, so each check sees what is on disk.
 */
#include "env/tmap/tmap_table.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "orlem/sphere/concept_sphere.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/numbers.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"

namespace env {
namespace {

// The wall time every record in these tests takes as last_seen, as the written rows show.
constexpr int64_t kNow = 1700000000;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The seam gives time in nanoseconds; kNow times 10^9 still fits in int64.
int64_t pinned_nanos() { return kNow * 1000000000; }
const platform::ClockSeam kPinnedClock{nullptr, pinned_nanos, nullptr};

// A row as plain texts, for comparing.
struct Row {
  // A row copied out of the pool as plain strings, so whole rows compare with the defaulted ==.
  std::string kind, cause, path;
  int64_t worked, missed, last_seen;
  std::string category;
  int64_t score;
  bool operator==(const Row&) const = default;
};

// Lets gtest print a row that differs, fields joined by |.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.kind << "|" << r.cause << "|" << r.path << "|" << r.worked << "|" << r.missed << "|"
            << r.last_seen << "|" << r.category << "|" << r.score;
}

// The load's result is ignored, so a refused file reads as no rows.
std::vector<Row> rows_of(const std::string& dir) {
  TmapTable table;
  tmap_load(dir, table);
  std::vector<Row> rows;
  for (const TmapRow& r : table.rows) {
    rows.push_back({std::string(table.text(r.kind)), std::string(table.text(r.cause)),
                    std::string(table.text(r.path)), r.worked, r.missed, r.last_seen,
                    std::string(table.text(r.category)), r.score});
  }
  return rows;
}

// Lists a directory without . and .., to show that a save leaves only tmap.tsv behind.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

class TmapTableTest : public ::testing::Test {
 protected:
  // With no sphere, category_of falls back to 0.misc for every new row.
  void SetUp() override {
    orlem::sphere_install(orlem::ConceptSphere{});  // no sphere: categories are "0.misc"
    platform::set_clock_seam(&kPinnedClock);
    ASSERT_FALSE(temp.path.empty());
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }

  void write_table(const std::string& text) { ASSERT_TRUE(platform::write_file(file(), text)); }
  std::string file() const { return temp.path + "/tmap.tsv"; }
  // <missing> stands for an unreadable file, so a comparison fails with a readable value.
  std::string content() const { return platform::read_file(file()).value_or("<missing>"); }

  platform::TempDir temp{"tmap"};
};

TEST_F(TmapTableTest, RecordFoldsTheScoreAsARunningAverage) {
  // The first record makes a new row whose score is the reward itself, 500.
  tmap_record(temp.path, "chat_goal", "what's #+#", "exact_calc", true, 500);
  EXPECT_EQ(content(), "chat_goal\twhat's #+#\texact_calc\t1\t0\t1700000000\t0.misc\t500\n");
  tmap_record(temp.path, "chat_goal", "what's #+#", "exact_calc", false, -500);
  // Folded: (3 x 500 + -500) / 4 = 1000 / 4 = 250.
  EXPECT_EQ(rows_of(temp.path)[0].score, 250);
  tmap_record(temp.path, "chat_goal", "what's #+#", "exact_calc", true, 500);
  // (3 x 250 + 500) / 4 = 1250 / 4 = 312.5, truncated to 312; worked 2 and missed 1 from the three
  // records.
  EXPECT_EQ(content(), "chat_goal\twhat's #+#\texact_calc\t2\t1\t1700000000\t0.misc\t312\n");
}

struct FoldCase {
  const char* label;
  int64_t old_score;
  int64_t reward;
  int64_t expected;
};

TEST_F(TmapTableTest, FoldTruncatesTowardZeroAndNeverOverflows) {
  // Traced: (-9 + 1) / 4 = -2; max and max give 4 x max / 4 = max; 3 x max + min is 2^64 - 3, over
  // 64 bits, and divided by 4 truncates to 2^62 - 1.
  const FoldCase cases[] = {
      {"negative quotient truncates toward zero", -3, 1, -2},
      {"a score of 0 takes the reward", 0, -500, -500},
      {"a reward of 0 leaves the score", 77, 0, 77},
      {"largest score and reward stay largest", kMax, kMax, kMax},
      {"smallest score and reward stay smallest", kMin, kMin, kMin},
      {"3 x largest + smallest needs more than 64 bits", kMax, kMin, 4611686018427387903},
  };
  for (const FoldCase& c : cases) {
    // worked 1 and missed 0 keep the row strong; only the score column changes between cases.
    write_table("chat\tk\tp\t1\t0\t5\t0.misc\t" + std::to_string(c.old_score) + "\n");
    tmap_record(temp.path, "chat", "k", "p", true, c.reward);
    const std::vector<Row> rows = rows_of(temp.path);
    ASSERT_EQ(rows.size(), 1u) << c.label;
    EXPECT_EQ(rows[0].score, c.expected) << c.label;
  }
}

TEST_F(TmapTableTest, CountsSaturateAtTheEndOfTheRange) {
  // worked at the int64 maximum and missed at the minimum, written straight into the file.
  write_table("chat\tk\tp\t9223372036854775807\t-9223372036854775808\t5\t0.misc\t0\n");
  tmap_record(temp.path, "chat", "k", "p", true, 0);
  const Row row = rows_of(temp.path).at(0);
  EXPECT_EQ(row.worked, kMax);
  // max - min would overflow; the margin saturates at max instead.
  EXPECT_EQ(tmap_margin(TmapRow{{}, {}, {}, row.worked, row.missed, 0, {}, 0}), kMax);
}

// Kind, cause and path together pick a row: the second record adds a miss to the first row, the
// third path opens a second row after it.
TEST_F(TmapTableTest, SameTripleIsOneRowAnotherPathIsAnother) {
  tmap_record(temp.path, "chat", "hello there", "direct_reply", true, 0);
  tmap_record(temp.path, "chat", "hello there", "direct_reply", false, 0);
  tmap_record(temp.path, "chat", "hello there", "web_search(x)", true, 0);
  const std::vector<Row> expected = {
      {"chat", "hello there", "direct_reply", 1, 1, kNow, "0.misc", 0},
      {"chat", "hello there", "web_search(x)", 1, 0, kNow, "0.misc", 0},
  };
  EXPECT_EQ(rows_of(temp.path), expected);
}

TEST_F(TmapTableTest, InvalidRecordsTouchNothing) {
  struct Case {
    const char* label;
    std::string kind, cause, path;
  };
  // Each case carries reward 500 and must leave no file at all, not even an empty one.
  const Case cases[] = {
      {"empty kind", "", "c", "p"},
      {"empty cause", "chat", "", "p"},
      {"empty path", "chat", "c", ""},
      {"cause of 278 bytes", "chat", std::string(278, 'c'), "p"},
      {"path of 278 bytes", "chat", "c", std::string(278, 'p')},
      {"kind with a tab would break the line", "ch\tat", "c", "p"},
      {"kind with a line feed would break the line", "ch\nat", "c", "p"},
  };
  for (const Case& c : cases) {
    tmap_record(temp.path, c.kind, c.cause, c.path, true, 500);
    EXPECT_FALSE(platform::file_exists(file())) << c.label;
  }
  // 277 bytes, the limit itself, is still accepted.
  tmap_record(temp.path, "chat", std::string(277, 'c'), std::string(277, 'p'), true, 0);
  EXPECT_EQ(rows_of(temp.path).size(), 1u);
}

// A table file that is no regular file within the cap is corrupt: it loads
// nothing, says so once, and no record is saved over it.
TEST_F(TmapTableTest, AHostileTableFileIsRefusedOnceAndNeverWrittenOver) {
  // Each hostile kind gets its own directory, so one case's file never meets another's.
  for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string dir = temp.path + "/" + vesk_testing::hostile_name(kind);
    const std::string path = dir + "/tmap.tsv";
    ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, kTmapMaxFileBytes));
    testing::internal::CaptureStdout();
    TmapTable table;
    EXPECT_FALSE(tmap_load(dir, table));
    tmap_record(dir, "chat", "c", "p", true, 500);
    const std::string log = testing::internal::GetCapturedStdout();
    // Though the load and the record both read the path, the output holds exactly one refusal
    // line.
    EXPECT_EQ(log, vesk_testing::refused_line(path, kind, kTmapMaxFileBytes));
    EXPECT_TRUE(table.rows.empty());
    // The record held the outcome in memory instead of saving over the refused file.
    EXPECT_TRUE(vesk_testing::still_hostile(path, kind, kTmapMaxFileBytes));
  }
}

// An outcome recorded while the table's root led nowhere (a disk mounted
// late) is counted once in whatever version of the file takes it in: one
// that another writer (trennit, sharing the map) made first on the disk,
// even with a later record of the same row; an older copy put back; and the
// run's own version, once another writer added to it.
TEST_F(TmapTableTest, AnOutcomeHeldWhileTheRootLedNowhereIsCountedOnceWhoeverWritesTheFileFirst) {
  // Trace of the third case: the held outcome is written first at kNow with worked 1, the other
  // writer adds one at a later time, and since that version saw the row at or after kNow the
  // outcome is not counted again, so worked stays 2. In the first two cases the other version
  // never came from the run, so the outcome is recorded into it: 1+1 and 5+1.
  const std::string later = std::to_string(kNow + 5);
  struct Case {
    const char* label;
    bool run_writes_first;  // the run's version is written before the other writer's
    std::string others;     // what the other writer's version holds of the row
    int64_t worked;
  };
  const Case cases[] = {
      {"another writer records the row first on the empty disk", false, "1\t0\t" + later, 2},
      {"an older copy of the table is put back", false, "5\t0\t1699999000", 6},
      {"another writer adds to the run's version", true, "2\t0\t" + later, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::TempDir late{"tmap-late"};
    const std::string home = late.path + "/home";
    const std::string disk = late.path + "/disk";
    // home points at a directory that does not exist yet, so the first record finds no readable
    // table and is held instead of written.
    ASSERT_EQ(::symlink(disk.c_str(), home.c_str()), 0);
    vesk_testing::ScopedEnv home_env{"HOME", home.c_str()};
    const std::string dir = home + "/tmap";
    // Keeps the log lines of the held record and the writes out of the test output.
    testing::internal::CaptureStdout();
    tmap_record(dir, "chat", "hello", "greet", true, 0);
    // The disk comes; the other writer writes its version, outside this run.
    std::error_code made;
    const bool disk_came = std::filesystem::create_directories(disk, made);
    if (c.run_writes_first) platform::write_all_held();
    std::filesystem::create_directories(dir, made);
    const bool others_written = static_cast<bool>(std::ofstream(dir + "/tmap.tsv", std::ios::trunc)
                                                  << "chat\thello\tgreet\t" + c.others + "\n");
    // A second pass meets a version that holds every held outcome, which lets them go, as the last
    // check of the loop demands.
    platform::write_all_held();
    platform::write_all_held();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(disk_came && others_written);
    const std::vector<Row> rows = rows_of(dir);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].worked, c.worked);
    EXPECT_EQ(platform::held_rows(dir + "/tmap.tsv"), nullptr) << "let go once a version holds it";
  }
  // Clears whatever is still held, so no held state outlives this test.
  platform::forget_held();
}

TEST_F(TmapTableTest, LoadsSixAndEightColumnsAndSkipsTheRest) {
  // Seven and nine fields, and the empty line (one field), are skipped; the six-column row loads
  // with the default category and score 0.
  write_table(
      "old\tsix\tcols\t3\t1\t99\n"
      "seven\tc\tp\t1\t0\t5\tcat\n"
      "\n"
      "nine\tc\tp\t1\t0\t5\tcat\t7\textra\n"
      "new\tc\tp\t+4\t-2\t5\t12.moon\t-40\n"
      "bad\tc\tp\t 1\t1x\t9223372036854775808\tcat\t\n");
  // +4 and -2 read as strict decimals, while a leading blank, 1x, a number past int64 and an empty
  // field all read as 0.
  const std::vector<Row> expected = {
      {"old", "six", "cols", 3, 1, 99, "0.misc", 0},
      {"new", "c", "p", 4, -2, 5, "12.moon", -40},
      {"bad", "c", "p", 0, 0, 0, "cat", 0},
  };
  EXPECT_EQ(rows_of(temp.path), expected);

  TmapTable table;
  tmap_load(temp.path, table);
  tmap_save(temp.path, table);
  // The save writes every row as eight columns, the +4 as 4.
  EXPECT_EQ(content(),
            "old\tsix\tcols\t3\t1\t99\t0.misc\t0\n"
            "new\tc\tp\t4\t-2\t5\t12.moon\t-40\n"
            "bad\tc\tp\t0\t0\t0\tcat\t0\n");
}

TEST_F(TmapTableTest, CarriageReturnsSpoilTheLastColumn) {
  // A CR before LF stays in the last field: 300 and 5 followed by CR are not strict numbers and
  // read as 0, while category and the other columns are untouched.
  write_table("a\tc\tp\t1\t0\t5\tcat\t300\r\nb\tc\tp\t1\t0\t5\r\n");
  const std::vector<Row> rows = rows_of(temp.path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].score, 0);
  EXPECT_EQ(rows[0].last_seen, 5);
  EXPECT_EQ(rows[1].last_seen, 0);
}

TEST_F(TmapTableTest, EscapedCauseAndPathReadBackEqual) {
  // TAB, LF and backslash in the cause are escaped on write; the CR in the path goes out raw and
  // still reads back equal.
  const std::string cause = "tab\there\nline \\ back\\";
  const std::string path = "a\\tb\r";
  tmap_record(temp.path, "why", cause, path, true, 0);
  EXPECT_EQ(content(), "why\ttab\\there\\nline \\\\ back\\\\\ta\\\\tb\r\t1\t0\t1700000000\t0.misc\t0\n");
  const Row row = rows_of(temp.path).at(0);
  EXPECT_EQ(row.cause, cause);
  EXPECT_EQ(row.path, path);
}

// Weak rows have worked 1 and missed 1 (margin 0, below 1); strong rows 2 and 1 (margin 1). Causes
// are w or s with a running number.
std::string rows_text(int count, int first, bool weak) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += (weak ? "weak\tw" : "strong\ts") + std::to_string(first + i) + "\tp\t" + (weak ? "1\t1" : "2\t1") +
            "\t5\t0.misc\t0\n";
  }
  return text;
}

// 1780 rows are 3 over the cap; the 2 weak rows go first, then the earliest strong row s0, so s1
// leads.
TEST_F(TmapTableTest, CapDropsEarliestWeakRowsFirst) {
  // 1780 rows, two of them weak: both weak rows and the first strong row go.
  write_table(rows_text(5, 0, false) + rows_text(1, 0, true) + rows_text(5, 5, false) + rows_text(1, 1, true) +
              rows_text(1768, 10, false));
  TmapTable table;
  tmap_load(temp.path, table);
  ASSERT_EQ(table.rows.size(), 1780u);
  tmap_save(temp.path, table);
  std::vector<Row> rows = rows_of(temp.path);
  ASSERT_EQ(rows.size(), kTmapMaxRows);
  EXPECT_EQ(rows.front().cause, "s1");
  for (const Row& row : rows) EXPECT_EQ(row.kind, "strong");

  // 10 weak rows among 1780: the first three weak rows go, every strong row stays.
  write_table(rows_text(10, 0, true) + rows_text(1770, 0, false));
  table = TmapTable{};
  tmap_load(temp.path, table);
  tmap_save(temp.path, table);
  rows = rows_of(temp.path);
  ASSERT_EQ(rows.size(), kTmapMaxRows);
  // With 10 weak rows, w0 to w2 go; w3 to w9 fill indices 0 to 6 and s0 comes at 7.
  EXPECT_EQ(rows.front().cause, "w3");
  EXPECT_EQ(rows[7].cause, "s0");
}

TEST_F(TmapTableTest, RecordIntoAFullTableKeepsTheCap) {
  // A full table of 1777 strong rows; the new row (1 worked, 0 missed) is strong too, so the
  // earliest strong row s0 makes way.
  write_table(rows_text(static_cast<int>(kTmapMaxRows), 0, false));
  tmap_record(temp.path, "chat", "fresh row", "p", true, 0);
  const std::vector<Row> rows = rows_of(temp.path);
  ASSERT_EQ(rows.size(), kTmapMaxRows);
  EXPECT_EQ(rows.front().cause, "s1");
  EXPECT_EQ(rows.back().cause, "fresh row");
}

TEST_F(TmapTableTest, SaveMakesOneDirectoryLevelAndLeavesNoTemporaryFile) {
  const std::string dir = temp.path + "/tmap";
  tmap_record(dir, "chat", "k", "p", true, 0);
  // The temporary file of the save was renamed onto tmap.tsv, so only one entry remains.
  EXPECT_EQ(entries_of(dir), std::vector<std::string>{"tmap.tsv"});
  struct stat info{};
  ASSERT_EQ(::stat((dir + "/tmap.tsv").c_str(), &info), 0);
  // Bits that a umask may clear (group and other write) are left out of the mode check.
  EXPECT_EQ(info.st_mode & 0777 & ~0022u, 0644u & ~0022u);

  // Two levels are missing; only one is made, so the save fails and nothing is created at all.
  tmap_record(temp.path + "/no/such", "chat", "k", "p", true, 0);
  EXPECT_FALSE(platform::file_exists(temp.path + "/no"));
}

// Every line a reader can see: eight fields, strict numbers, a writer's cause.
bool well_formed(const std::string& text, std::string& why) {
  // A write cut short would leave a line without its LF; a whole file always ends in one.
  if (!text.empty() && text.back() != '\n') {
    why = "no line feed at the end";
    return false;
  }
  std::size_t start = 0;
  std::size_t lines = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The text ends in LF, so find never fails here and end - start is a line's exact length.
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lines;
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    // Only the writers' own rows may appear, with eight fields, strict numbers and category
    // 0.misc.
    const bool ok = fields.size() == 8 && fields[0] == "chat" && fields[1].rfind("writer ", 0) == 0 &&
                    fields[2].rfind("path ", 0) == 0 && platform::parse_int64(fields[3]) &&
                    platform::parse_int64(fields[4]) && platform::parse_int64(fields[5]) &&
                    fields[6] == "0.misc" && platform::parse_int64(fields[7]);
    if (!ok) {
      why = "malformed line: " + line;
      return false;
    }
  }
  if (lines > kTmapMaxRows) {
    why = "more rows than the cap";
    return false;
  }
  return true;
}

TEST_F(TmapTableTest, TwoWritersAtOnceNeverLeaveAMalformedLine) {
  // 400 records per writer over 150 causes and 4 paths, so most records hit an existing row.
  constexpr int kRecordsPerWriter = 400;
  const std::string dir = temp.path;
  pid_t writers[2] = {-1, -1};
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      for (int i = 0; i < kRecordsPerWriter; ++i) {
        // One record in three is a miss and rewards alternate between 500 and -500, so counts and
        // scores both change.
        tmap_record(dir, "chat", "writer " + std::to_string(w) + " row " + std::to_string(i % 150),
                    "path " + std::to_string(i % 4), i % 3 != 0, i % 2 == 0 ? 500 : -500);
      }
      ::_exit(0);
    }
  }

  // A bound on the polling, so a hung writer fails the test instead of blocking it.
  const double deadline = platform::mono_seconds() + 100;
  int running = 2;
  int reads = 0;
  int bad_reads = 0;
  std::string first_fault;
  while (running > 0 && platform::mono_seconds() < deadline) {
    // Each read must see a whole file, old or new, since every save replaces the file by a rename.
    if (const std::optional<std::string> text = platform::read_file(file())) {
      ++reads;
      std::string why;
      if (!well_formed(*text, why)) {
        if (bad_reads++ == 0) first_fault = why;
      }
    }
    for (pid_t& pid : writers) {
      int status = 0;
      // WNOHANG reaps a finished writer without blocking, so reading goes on while the other still
      // writes.
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = -1;
        --running;
      }
    }
  }
  // Writers still running past the deadline are killed and reaped.
  for (pid_t pid : writers) {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  EXPECT_EQ(running, 0) << "the writers did not finish in time";
  EXPECT_GT(reads, 0);
  EXPECT_EQ(bad_reads, 0) << first_fault;
  std::string why;
  EXPECT_TRUE(well_formed(content(), why)) << why;
  // Neither writer left a temporary file in the directory.
  EXPECT_EQ(entries_of(dir), std::vector<std::string>{"tmap.tsv"});
}

}  // namespace
}  // namespace env
