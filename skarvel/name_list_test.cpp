/*
 * Runs name_listed over a table. It covers case folding, including non-ASCII letters, and a last
 * line without LF. It also checks that a trailing blank, a CR, a longer line, an accent
 * difference, an empty name and an empty list all fail to match.
 */
#include "skarvel/name_list.h"

#include <gtest/gtest.h>

#include <string>

namespace skarvel {
namespace {

TEST(NameListed, Table) {
  struct Row {
    const char* label;
    std::string list;
    std::string name;
    bool expected;
  };
  const Row rows[] = {
      {"case is folded", "DICEBOT\n", "dicebot", true},
      {"last line without LF counts", "a\nquizzer", "Quizzer", true},
      {"a trailing blank is part of the line", "dicebot \n", "dicebot", false},
      {"a CR is part of the line", "dicebot\r\n", "dicebot", false},
      {"a longer line does not list a prefix", "dicebots\n", "dicebot", false},
      {"an empty name matches no empty line", "a\n\nb\n", "", false},
      {"empty list", "", "a", false},
      {"case is folded in every script", "\xC3\x89mile\n", "\xC3\xA9mile", true},
      {"an accent is no case", "\xC3\x89mile\n", "Emile", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // SCOPED_TRACE names the failing row by its label.
    EXPECT_EQ(name_listed(row.list, row.name), row.expected);
  }
}

}  // namespace
}  // namespace skarvel
