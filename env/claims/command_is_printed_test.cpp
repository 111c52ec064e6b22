/*
 * Table test for command_is_printed: first words need the same bytes and whole-word bounds, labels
 * match A-Z folded anywhere, and GUI verbs pass beside the action list.
 */
#include "env/claims/command_is_printed.h"

#include <gtest/gtest.h>

namespace env {
namespace {

TEST(CommandIsPrinted, PrintedWordsLabelsAndGuiActions) {
  const char* gui = "GUI ACTIONS: look | click x y|center | type text";
  struct Row {
    const char* label;
    const char* command;
    const char* printed;
    bool printed_here;
  };
  // "click here" passes by the word rule, not the GUI list; "gui actions:" is exactly 12 bytes,
  // the least the marker check takes.
  const Row rows[] = {
      {"the first word was printed", "!work 5", "Try !work or !fish.", true},
      {"other letter case", "!work 5", "Try !Work.", false},
      {"not as a whole word", "!work", "Try !worker", false},
      {"inside parentheses", "!work", "(!work)", true},
      {"a label anywhere, without case", "<Buy Sword>", "menu: x<buy sword>y", true},
      {"a label not printed", "<Sell>", "menu: <Buy>", false},
      {"a GUI verb in a desktop run", "CLICK 10 20", gui, true},
      {"a GUI verb elsewhere", "click 10 20", "click here", true},
      {"a GUI verb without the list", "scroll up 3", "press buttons", false},
      {"the list needs 12 bytes", "look", "gui actions:", true},
      {"no GUI verb", "jump", gui, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(command_is_printed(row.command, row.printed), row.printed_here);
  }
}

}  // namespace
}  // namespace env
