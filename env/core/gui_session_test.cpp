/*
 * Tests the GUI session's helpers: parsing the name and goal from the argument list, choosing the
 * games folder, refusing names that are not one folder, and cutting adapter texts at UTF-8
 * boundaries. ScopedEnv sets or clears NEVO_GAMES_DIR for as long as it lives.
 */
#include "env/core/gui_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_server.h"

namespace env {
namespace {

using vesk_testing::ScopedEnv;

TEST(GuiSession, ApplicationNameAndGoalFromTheArguments) {
  struct Row {
    const char* label;
    std::vector<std::string> arguments;  // after the program path
    const char* app;
    const char* goal;
  };
  const Row rows[] = {
      {"--gui alone", {"--gui"}, "desktop", "look at the screen and explore the visible controls"},
      {"empty application name", {"--gui", "", "open", "the", "menu"}, "desktop", "open the menu"},
      {"empty first goal word adds nothing", {"--gui", "calc", "", "add"}, "calc", "add"},
      {"empty later word doubles the blank", {"--gui", "calc", "add", "", "two"}, "calc", "add  two"},
      {"only an empty goal word", {"--gui", "calc", ""}, "calc", "look at the screen and explore the visible controls"},
      {"words kept as given", {"--gui", "Doom", "Go  North", "now"}, "Doom", "Go  North now"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row's arguments follow a program path, because the helpers read the name at index 2 and
    // the goal from index 3 on.
    std::vector<std::string> arguments = {"skarvel"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    EXPECT_EQ(gui_app_name(arguments), row.app);
    EXPECT_EQ(gui_goal(arguments), row.goal);
  }
}

TEST(GuiSession, GamesDirectoryFromTheProcessEnvironmentOrTheHome) {
  {
    // nullptr leaves the variable unset, so the path is built from the home folder and the lowered
    // bot name.
    ScopedEnv games("NEVO_GAMES_DIR", nullptr);
    EXPECT_EQ(gui_games_dir("/home/u", "Nevo"), "/home/u/.local/share/nevo/games");
    EXPECT_EQ(gui_games_dir("", "KesTel"), "/.local/share/kestel/games");
  }
  {
    // An empty value is treated as unset.
    ScopedEnv games("NEVO_GAMES_DIR", "");
    EXPECT_EQ(gui_games_dir("/home/u", "Nevo"), "/home/u/.local/share/nevo/games");
  }
  // This one holds until the end of the test.
  ScopedEnv games("NEVO_GAMES_DIR", "/srv/games");
  EXPECT_EQ(gui_games_dir("/home/u", "Nevo"), "/srv/games");
}

TEST(GuiSession, OnlyOneFolderNameGetsAnApplicationFolder) {
  EXPECT_EQ(gui_app_dir("/g", "Doom 2"), "/g/Doom 2");
  // Dots are refused only as the whole name, so "...x" is still a folder name.
  EXPECT_EQ(gui_app_dir("/g", "...x"), "/g/...x");
  // Each of these names is empty, a parent reference, or a path of several parts, or else holds a
  // tab, DEL, or newline, so none gets a folder.
  for (const char* name : {"", ".", "..", "/", "../etc", "a/b", "tab\there", "del\x7F", "line\n"}) {
    EXPECT_EQ(gui_app_dir("/g", name), "") << name;
  }
}

TEST(GuiSession, AdapterTextsAreCutAtCharacterBoundaries) {
  const std::string long_name(70, 'a');
  GuiAdapter adapter = make_gui_adapter(long_name, "/g/" + long_name);
  EXPECT_EQ(adapter.app_name, std::string(63, 'a'));
  // game_dir is 73 bytes, under its 255-byte limit, so it is kept whole.
  EXPECT_EQ(adapter.game_dir, "/g/" + long_name);
  EXPECT_TRUE(adapter.prev_frame_hash.empty() && adapter.prev_frame_thumb.empty());

  // Byte 64 continues a two-byte character that starts at byte 63.
  const std::string split = std::string(62, 'b') + "\xC3\xA9" + "c";
  EXPECT_EQ(make_gui_adapter(split, "").app_name, std::string(62, 'b'));
  const std::string deep = "/" + std::string(300, 'd');
  // A 301-byte ASCII path is cut to exactly 255 bytes.
  EXPECT_EQ(make_gui_adapter("x", deep).game_dir, deep.substr(0, 255));
}

}  // namespace
}  // namespace env
