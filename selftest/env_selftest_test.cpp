/*
 * Checks the environment self-test by capturing what it prints to standard output. Four cases are
 * covered: the shipped fixtures pass with a fixed summary, a mixed fixture file prints exactly the
 * lines stored in its .out file, unreadable paths print only the no-fixtures line, and a run
 * leaves the live game state as it found it. Each test goes through run, so the text it compares
 * is exactly what env_selftest printed and nothing else.
 */
#include "selftest/env_selftest.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "env/core/effect_learning.h"
#include "env/core/game_knowledge.h"
#include "env/core/row_readers.h"
#include "env/tmap/run_progress.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace selftest {
namespace {

// The counts in TheShippedFixturesPass (19 fixtures, 3 pressable controls) follow this file's
// contents, so adding or removing a case there means changing that expected summary line.
const std::string shipped = std::string(VESK_SOURCE_DIR) + "/zorlan/env/fixtures.jsonl";
const std::string testdata = std::string(VESK_SOURCE_DIR) + "/selftest/testdata/";

struct SelftestRun {
  bool passed = false;
  std::string out;
};

// Capture starts just before env_selftest and stops just after it, so out holds only the
// self-test's own lines.
SelftestRun run(const std::string& path) {
  ::testing::internal::CaptureStdout();
  SelftestRun result;
  result.passed = env_selftest(path);
  result.out = ::testing::internal::GetCapturedStdout();
  return result;
}

TEST(EnvSelftest, TheShippedFixturesPass) {
  const SelftestRun result = run(shipped);
  EXPECT_TRUE(result.passed);
  EXPECT_EQ(result.out, "env selftest: 19 fixtures, 0 unreadable, 3 pressable controls ok\n");
}

TEST(EnvSelftest, FailedChecksPrintTheirLinesAndTheCounts) {
  const SelftestRun result = run(testdata + "mixed_fixtures.jsonl");
  EXPECT_FALSE(result.passed);
  // A missing .out file compares against "<missing>" and so fails, instead of passing against an
  // empty string.
  EXPECT_EQ(result.out, platform::read_file(testdata + "mixed_fixtures.out").value_or("<missing>"));
}

TEST(EnvSelftest, UnreadableOrEmptyFixturesFail) {
  platform::TempDir dir("envselftest");
  ASSERT_FALSE(dir.path.empty());
  const std::string fifo = dir.path + "/fifo.jsonl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A missing file, a folder and a FIFO all count as unreadable, and each prints the single
  // no-fixtures line with no summary.
  for (const std::string& path : {dir.path + "/missing.jsonl", dir.path, fifo}) {
    SCOPED_TRACE(path);
    const SelftestRun result = run(path);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.out, "env selftest: no fixtures at " + path + "\n") << "no built-in cases, no summary";
  }
  // An empty file is readable, so it reaches the summary line; with zero cases run the result is
  // FAIL, because passing needs at least one case.
  ASSERT_TRUE(platform::write_file(dir.path + "/empty.jsonl", ""));
  const SelftestRun empty = run(dir.path + "/empty.jsonl");
  EXPECT_FALSE(empty.passed);
  EXPECT_EQ(empty.out, "env selftest: 0 fixtures, 0 unreadable, 0 pressable controls FAIL\n");
}

TEST(EnvSelftest, TheInventedGamesNeverReachALiveRun) {
  // The live state is seeded with values that are easy to recognise, so any leak from the
  // fixtures' invented games shows up as a changed value after the run.
  env::game_knowledge() = env::GameKnowledge{};
  env::game_knowledge().catalog = "!real\t\tsrc\tlive\t\t1\n";
  env::cooldown_table() = "!real\t5\n";
  env::previous_reply() = "real reply";
  env::step_progress() = true;
  env::current_numbers() = "coins=7\n";
  EXPECT_TRUE(run(shipped).passed);
  EXPECT_EQ(env::current_numbers(), "coins=7\n");
  EXPECT_EQ(env::game_knowledge().catalog, "!real\t\tsrc\tlive\t\t1\n");
  EXPECT_FALSE(env::game_knowledge().memory_on);
  EXPECT_EQ(env::game_knowledge().rules, "");
  EXPECT_EQ(env::cooldown_table(), "!real\t5\n");
  EXPECT_EQ(env::previous_reply(), "real reply");
  EXPECT_TRUE(env::step_progress());
  // The globals are reset at the end so that later tests in the same process start from empty
  // state.
  env::game_knowledge() = env::GameKnowledge{};
  env::cooldown_table().clear();
  env::previous_reply().clear();
  env::step_progress() = false;
  env::current_numbers().clear();
}

}  // namespace
}  // namespace selftest
