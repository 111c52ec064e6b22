/*
 * Table test of split_prose_and_commands: each row gives a text and the exact prose and command
 * output it must leave.
 */
#include "env/critic/prose_and_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(SplitProseAndCommands, Table) {
  struct Row {
    const char* label;
    const char* text;
    const char* prose;
    const char* commands;
  };
  const Row rows[] = {
      {"command, empty line, prose", "!buy sword\n\nok", "\nok\n", "!buy sword\n"},
      {"a final line feed adds no line", "hi\n", "hi\n", ""},
      {"order kept in each", "a\n$work\nb\n  /shop  \n", "a\nb\n", "$work\n  /shop  \n"},
      {"a sigil needs a letter after it", "!1 go\n$5 each", "!1 go\n$5 each\n", ""},
      {"empty lines only", "\n\n", "\n\n", ""},
      {"nothing", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Both outputs start as "[" so each row also checks that the function appends to what the
    // caller holds rather than replacing it.
    std::string prose = "[";
    std::string commands = "[";
    split_prose_and_commands(row.text, prose, commands);
    EXPECT_EQ(prose, std::string("[") + row.prose);
    EXPECT_EQ(commands, std::string("[") + row.commands);
  }
}

}  // namespace
}  // namespace env
