/*
 * Checks that a mode is recognised only when argument 1 matches it byte for byte. Also checks that
 * the fixtures path is plain concatenation and that a replay run with no usable scenario file
 * exits with 1.
 */
#include "skarvel/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvel {
namespace {

TEST(CommandLine, OnlyArgumentOneNamesAModeExactly) {
  struct Row {
    const char* label;
    std::vector<std::string> arguments;
    bool selftest;
  };
  // The empty list confirms that the size check guards the read of argument 1.
  const Row rows[] = {
      {"exact", {"skarvel", "--selftest"}, true},
      {"later arguments ignored", {"skarvel", "--selftest", "x"}, true},
      {"other letter case", {"skarvel", "--SELFTEST"}, false},
      {"as argument 2", {"skarvel", "x", "--selftest"}, false},
      {"prefix", {"skarvel", "--self"}, false},
      {"= form", {"skarvel", "--selftest=1"}, false},
      {"no arguments", {"skarvel"}, false},
      {"empty list", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(mode_chosen(row.arguments, selftest_mode), row.selftest);
  }
}

TEST(CommandLine, FixturesLieUnderTheAiRoot) {
  EXPECT_EQ(fixtures_path("/r"), "/r/zorlan/env/fixtures.jsonl");
  // A trailing slash on the root is not collapsed, which yields "//".
  EXPECT_EQ(fixtures_path("/r/"), "/r//zorlan/env/fixtures.jsonl");
}

TEST(CommandLine, ReplayWithoutAScenarioFileFails) {
  AgentSettings settings;
  // The first call returns 1 before any file is touched. The second returns 1 because the scenario
  // file cannot be read.
  EXPECT_EQ(run_replay_mode({"skarvel", "--replay"}, settings), 1);
  EXPECT_EQ(run_replay_mode({"skarvel", "--replay", "/nonexistent/scenarios.jsonl"}, settings), 1);
}

}  // namespace
}  // namespace skarvel
