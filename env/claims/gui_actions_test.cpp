/*
 * Checks the fixed action text's length and ends, the key-name table with aliases, case and
 * unknown names, and the verb and bare-key forms of is_gui_action.
 */
#include "env/claims/gui_actions.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(GuiActions, CommandListIsTheFixedText) {
  // Pins the length at 186 bytes, so an edit of the action text fails here until both are changed.
  EXPECT_EQ(gui_actions_text.size(), 186u);
  EXPECT_EQ(gui_actions_text.substr(0, 19), "GUI ACTIONS: look |");
  EXPECT_TRUE(gui_actions_text.ends_with("| unbind name | binds"));
}

// Unknown names, the empty name and a name followed by more words all give -1. Blanks around a
// name are trimmed.
TEST(GuiActions, KeyCodes) {
  const struct {
    std::string name;
    int64_t code;
  } rows[] = {
      {"esc", 1},      {"Escape", 1},    {"1", 2},        {"9", 10},      {"0", 11},   {"backspace", 14},
      {"tab", 15},     {"q", 16},        {"W", 17},       {"p", 25},      {"enter", 28}, {"RETURN", 28},
      {"ctrl", 29},    {"lctrl", 29},    {"a", 30},       {"l", 38},      {"shift", 42}, {"lshift", 42},
      {"z", 44},       {"m", 50},        {" space\t", 57}, {"up", 103},   {"left", 105}, {"right", 106},
      {"down", 108},   {"alt", -1},      {"f1", -1},      {"rctrl", -1},  {";", -1},   {"", -1},
      {"enter now", -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(gui_key_code(row.name), row.code);
  }
}

// A verb must be the whole first word: "clicker 1 2" fails, and a TAB after "type" does not split
// it. Surrounding blanks are trimmed before either test.
TEST(GuiActions, ActionsByTheirForm) {
  const struct {
    std::string command;
    bool action;
  } rows[] = {
      {"Scroll up", true},     {"space", true},     {"press space", false}, {"", false},
      {"  \t ", false},        {"enter now", false}, {"  CLICK 100 200  ", true}, {"look", true},
      {"binds", true},         {"unbind jump", true}, {"type\thello", false}, {"w", true},
      {"!work", false},        {"clicker 1 2", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(is_gui_action(row.command), row.action);
  }
}

}  // namespace
}  // namespace env
