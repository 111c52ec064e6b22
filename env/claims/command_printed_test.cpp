/*
 * Table test for the command gate, with a real GUI session text taken from gui_actions_text.
 */
#include "env/claims/command_printed.h"

#include <gtest/gtest.h>

#include <string>

#include "env/claims/gui_actions.h"

namespace env {
namespace {

TEST(CommandIsPrinted, Table) {
  const std::string gui(gui_actions_text);
  // "enter" has no whole-word match in "gui actions: look", so it passes only through
  // is_gui_action; " work" has an empty first word; "GUI ACTIONS" lacks the colon.
  const struct {
    const char* label;
    std::string command;
    std::string printed;
    bool expected;
  } rows[] = {
      {"first word printed", "!work 5", "Commands: !work, !shop", true},
      {"only another letter case printed", "!work 5", "Commands: !Work", false},
      {"label in other letter case", "<Buy Sword>", "Press <buy sword> now", true},
      {"label not printed", "<Buy Sword>", "Press <Buy Shield>", false},
      {"label needs no boundary", "<Buy>", "x<buy>y", true},
      {"two-byte brackets go by the word rule", "<>", "a <> b", true},
      {"printed inside a longer word", "!work", "!workshop", false},
      {"GUI verb in a GUI session", "click 10 20", gui, true},
      {"bare key in a GUI session", "enter", "gui actions: look", true},
      {"GUI verb elsewhere", "click 10 20", "Commands: !work", false},
      {"marker text too short", "look", "GUI ACTIONS", false},
      {"empty command", "", "anything", false},
      {"blank first word", " work", "work", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(command_is_printed(row.command, row.printed), row.expected);
  }
}

}  // namespace
}  // namespace env
