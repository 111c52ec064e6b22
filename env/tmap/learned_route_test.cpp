/*
 * Writes a table to a temporary tmap.tsv and checks the routes tmap_done_rows builds for goal kind
 * "fight" with a minimum margin of 2. The second test checks which row tmap_next_step picks for
 * one fixed cause. The cases show the ranking order: pay margin, then pay score, then margin, then
 * table order.
 */
#include "env/tmap/learned_route.h"

#include <gtest/gtest.h>

#include <string>

#include "env/tmap/test_rows.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace env {
namespace {

using test_rows::line;

class LearnedRouteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp.path.empty()); }

  // The route from the situation over the given table, with the run loop's
  // minimum margin of 2.
  std::string route(const std::string& rows, const std::string& command, const std::string& status,
                    const std::string& situation, int64_t budget, int64_t& lines) {
    EXPECT_TRUE(platform::write_file(temp.path + "/tmap.tsv", rows));
    // out starts as "x" to show that the route is appended, and that an empty route leaves it
    // unchanged.
    std::string out = "x";
    lines = tmap_done_rows(temp.path, "fight", command, status, situation, 2, budget, out);
    return out;
  }

  platform::TempDir temp{"tmap"};
};

TEST_F(LearnedRouteTest, RoutesFollowTheLearnedNextRows) {
  const std::string chain = line("next", "fight|look|ok|ready", "attack", 3, 0) +
                            line("next", "fight|attack|ok|ready", "heal", 4, 0) +
                            line("next", "fight|heal|ok|ready", "(done)", 2, 0);
  const std::string loop = line("next", "fight|attack|ok|ready", "attack", 3, 0);
  const std::string classless = line("next", "fight|look|ok", "attack", 3, 0);
  struct Case {
    const char* label;
    std::string rows, command, status, situation;
    int64_t budget;
    std::string route;
  };
  // In "a chain ends before its done", "Look" folds to "look" and gives attack, then heal. The
  // (done) row for heal is then not written, because lines were already appended. A zero budget or
  // a missing table gives no lines.
  const Case cases[] = {
      {"a chain ends before its done", chain, "Look", "ok", "ready", 8, "attack\nheal\n"},
      {"done from here", chain, "heal", "ok", "ready", 8, "(done)\n"},
      {"the budget bounds the route", loop, "attack", "ok", "ready", 3, "attack\nattack\nattack\n"},
      {"a self-loop stops after four", loop, "attack", "ok", "ready", 8, "attack\nattack\nattack\nattack\n"},
      {"a paying self-loop after six", loop + line("pay", "fight|attack|ok|ready", "attack", 1, 0, 500), "attack",
       "ok", "ready", 8, "attack\nattack\nattack\nattack\nattack\nattack\n"},
      {"only ready falls back to the cause without a class", classless, "look", "ok", "menu", 8, ""},
      {"ready falls back", classless, "look", "ok", "ready", 8, "attack\n"},
      {"the first step from the start", line("next", "fight|(start)|", "look", 2, 0), "(start)", "", "", 8, "look\n"},
      {"no budget", chain, "look", "ok", "ready", 0, ""},
      {"no table", "", "look", "ok", "ready", 8, ""},
  };
  for (const Case& c : cases) {
    int64_t lines = -1;
    EXPECT_EQ(route(c.rows, c.command, c.status, c.situation, c.budget, lines), "x" + c.route) << c.label;
    int64_t expected_lines = 0;
    // The expected line count is the number of newlines in the expected route.
    for (char ch : c.route) expected_lines += ch == '\n';
    EXPECT_EQ(lines, expected_lines) << c.label;
  }
}

TEST_F(LearnedRouteTest, NextStepPrefersPayThenScoreThenMargin) {
  const std::string cause = "fight|look|ok|ready";
  struct Case {
    const char* label;
    std::string rows;
    int64_t best;
  };
  // "other causes and kinds" shows that a row with a longer cause is ignored, and so is a row of
  // another kind with the exact cause. The kind must be "next" and the cause must match exactly.
  const Case cases[] = {
      {"margin below the minimum", line("next", cause, "a", 2, 1), -1},
      {"a command expected to fail", line("next", cause, "a", 5, 0) + line("expect", "fight|a", "fail", 2, 0), -1},
      {"an unproven failure does not block", line("next", cause, "a", 5, 0) + line("expect", "fight|a", "fail", 2, 1),
       0},
      {"a pay margin below -1", line("next", cause, "a", 5, 0) + line("pay", cause, "a", 0, 2), -1},
      {"pay margin before margin",
       line("next", cause, "a", 9, 0) + line("next", cause, "b", 2, 0) + line("pay", cause, "b", 1, 0), 1},
      {"then pay score",
       line("next", cause, "a", 2, 0) + line("next", cause, "b", 9, 0) + line("pay", cause, "a", 0, 0, 700) +
           line("pay", cause, "b", 0, 0, 500),
       0},
      {"then margin", line("next", cause, "a", 5, 0) + line("next", cause, "b", 4, 0), 0},
      {"then the later row with a worked count not smaller",
       line("next", cause, "a", 5, 1) + line("next", cause, "b", 5, 1), 1},
      {"an earlier row that worked more stays", line("next", cause, "a", 6, 2) + line("next", cause, "b", 5, 1), 0},
      {"done is never blocked",
       line("next", cause, "(done)", 2, 0) + line("expect", "fight|(done)", "fail", 9, 0), 0},
      {"other causes and kinds", line("next", cause + "|x", "a", 5, 0) + line("why", cause, "a", 5, 0), -1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::write_file(temp.path + "/tmap.tsv", c.rows));
    TmapTable table;
    tmap_load(temp.path, table);
    EXPECT_EQ(tmap_next_step(table, "fight", cause, 2), c.best) << c.label;
  }
}

}  // namespace
}  // namespace env
