/*
 * Tests last_run_summary through an adapter built as gui_session builds it, whose games root is
 * the fixture's folder named by NEVO_GAMES_DIR. pinned_seconds fixes the clock so the ages come
 * out exact. Each case writes a record into the folder the name maps to and compares the whole
 * prompt after the prefix "P:".
 */
#include "env/core/last_run_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "env/core/env_adapter.h"
#include "env/core/game_memory_testing.h"
#include "env/core/gui_session.h"
#include "testing/test_server.h"

namespace env {
namespace {

using game_memory_testing::GameMemoryTest;
using game_memory_testing::kNow;
using game_memory_testing::pinned_seconds;

class LastRunSummary : public GameMemoryTest {
 protected:
  void SetUp() override {
    GameMemoryTest::SetUp();
    // "Mine Bot 2!" maps to minebot2 and the empty name maps to gui, and the rows below write
    // their records into these two folders.
    ASSERT_TRUE(platform::make_dirs(games.path + "/minebot2"));
    ASSERT_TRUE(platform::make_dirs(games.path + "/gui"));
  }
  std::string summary(const std::string& app_name) {
    GuiAdapter gui = make_gui_adapter(app_name, games.path + "/" + app_name);
    EnvAdapter adapter = gui_env_adapter(gui);
    std::string prompt = "P:";
    last_run_summary(adapter, "Nevo", prompt);
    return prompt;
  }
  // Holds NEVO_GAMES_DIR at the fixture's games folder, so games_root resolves there for every
  // case.
  vesk_testing::ScopedEnv games_env{"NEVO_GAMES_DIR", games.path.c_str()};
};

TEST_F(LastRunSummary, RecentRecordGivesOneLine) {
  const std::string record =
      std::to_string(kNow) + "\tbuy a sword\tdone\t!shop, !buy sword\tbought it\n";
  ASSERT_TRUE(platform::write_file(games.path + "/minebot2/last.tsv", record));
  const std::string line =
      "YOUR LAST RUN IN THIS GAME (the harness's own record, 30 min ago; goal: buy a sword; it ended: done): the "
      "only commands you sent were !shop, !buy sword. bought it\n";
  struct Row {
    const char* label;
    int64_t age;
    std::string prompt;
  };
  const Row rows[] = {
      {"half an hour", 1800, "P:" + line},
      {"just under seven hours", 25199, "P:" + std::string(line).replace(line.find("30 min"), 2, "419")},
      {"seven hours", 25200, "P:"},
      {"a record from the future", -61, "P:" + std::string(line).replace(line.find("30 min"), 2, "-1")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    pinned_seconds() = kNow + row.age;
    EXPECT_EQ(summary("Mine Bot 2!"), row.prompt);
  }
}

TEST_F(LastRunSummary, ShortOrMissingRecords) {
  struct Row {
    const char* label;
    const char* record;  // nullptr: no last.tsv
    const char* app;
    const char* prompt;
  };
  const Row rows[] = {
      {"missing fields read as empty", "1700000000\tgoal only\n", "minebot2",
       "P:YOUR LAST RUN IN THIS GAME (the harness's own record, 0 min ago; goal: goal only; it ended: ): the only "
       "commands you sent were . \n"},
      {"no time", "soon\t1700000000\tdone\n", "minebot2", "P:"},
      {"trimmed before it is read", " \n 1700000000\ta\tb\tc\td\te \n", "minebot2",
       "P:YOUR LAST RUN IN THIS GAME (the harness's own record, 0 min ago; goal: a; it ended: b): the only commands "
       "you sent were c. d\n"},
      {"no record", nullptr, "minebot2", "P:"},
      {"an empty application name reads gui", "1700000000\tg\tdone\t!x\tn\n", "",
       "P:YOUR LAST RUN IN THIS GAME (the harness's own record, 0 min ago; goal: g; it ended: done): the only "
       "commands you sent were !x. n\n"},
      {"a name of dropped bytes has no game", "1700000000\tg\tdone\t!x\tn\n", "?!", "P:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The empty name maps to the gui folder, so that is where its record goes; remove_tree clears
    // any record left by the previous row.
    const std::string folder = std::string(row.app).empty() ? "gui" : row.app;
    platform::remove_tree(games.path + "/" + folder + "/last.tsv");
    if (row.record != nullptr) platform::write_file(games.path + "/" + folder + "/last.tsv", row.record);
    EXPECT_EQ(summary(row.app), row.prompt);
  }
  // A default adapter has no games_root, so nothing is appended.
  EnvAdapter none;
  std::string prompt;
  last_run_summary(none, "Nevo", prompt);
  EXPECT_EQ(prompt, "");
}

}  // namespace
}  // namespace env
