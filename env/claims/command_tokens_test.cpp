/*
 * Table tests for command_tokens, is_sigil_byte and looks_like_command, covering each token form's
 * bounds and the list's dedup and size rules.
 */
#include "env/claims/command_tokens.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(CommandTokens, Table) {
  struct Row {
    const char* label;
    std::string text;
    std::string expected;
  };
  // "...go": the third . is no letter, and later starts fail because . is no left boundary. The ;
  // ! ? after "!work" may not end a token. In "a!work" a letter before the sigil is no boundary.
  const Row rows[] = {
      {"sigils and a label; paths and host names give nothing",
       "Try !work, !shop or <Buy Sword> and see /usr/bin or example.com", "!work !shop <Buy Sword> "},
      {"one letter is too short", "!a", ""},
      {"no letter after the sigil", "$5", ""},
      {"three sigils", "...go", ""},
      {"semicolon, bang or question mark after", "!work; !work! !work?", ""},
      {"two sigils", "!!go --help", "!!go --help "},
      {"first spelling kept", "!work then !Work", "!work "},
      {"trailing full stop is not part of it", "Use ?sell.", "?sell "},
      {"sigil byte above 0x7f", "\xC2\xA7menu", "\xC2\xA7menu "},
      {"sigil after a bracket", "(!work)", "!work "},
      {"sigil glued to a word", "a!work", ""},
      {"label needs a space before it", "x<Buy> (<Buy>)", ""},
      {"label at the start", "<Buy>", "<Buy> "},
      {"empty label", "<> !go", "!go "},
      {"label with a line feed inside", "<Bu\ny>", ""},
      {"label of 39 bytes", "<" + std::string(39, 'a') + ">", "<" + std::string(39, 'a') + "> "},
      {"label of 40 bytes", "<" + std::string(40, 'a') + ">", ""},
      {"duplicate label with a space is appended again", "<Buy Sword> <Buy Sword>",
       "<Buy Sword> <Buy Sword> "},
      {"duplicate label without a space is not", "<Buy> <buy>", "<Buy> "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out;
    command_tokens(row.text, out);
    EXPECT_EQ(out, row.expected);
  }
}

// The list's existing "!work " makes "!WORK" a repeat.
TEST(CommandTokens, AppendsToWhatTheListHolds) {
  std::string out = "!work ";
  command_tokens("!WORK !shop", out);
  EXPECT_EQ(out, "!work !shop ");
}

TEST(CommandTokens, TokenReachingTheBoundIsLeftOutButShorterOnesStillFit) {
  std::string out(1970, 'x');
  command_tokens("!longname !ab", out);  // 1970 + 9 would reach 1977; 1970 + 3 does not
  EXPECT_EQ(out, std::string(1970, 'x') + "!ab ");
}

TEST(IsSigilByte, Classes) {
  // Closing brackets ) ] > are sigils, while the opening ones < ( [ are not.
  for (unsigned char c : std::string("!$%&)+-./;=>?\\]^{}~\x7f\x80\xff")) {
    EXPECT_TRUE(is_sigil_byte(c)) << static_cast<int>(c);
  }
  for (unsigned char c : std::string("<([*#@:,|'\"` aZ9_\t")) {
    EXPECT_FALSE(is_sigil_byte(c)) << static_cast<int>(c);
  }
}

TEST(LooksLikeCommand, Table) {
  struct Row {
    const char* label;
    std::string text;
    bool expected;
  };
  const Row rows[] = {
      {"trimmed at both ends", "  !work  ", true},
      {"digit after the sigil", "!1", false},
      {"sigil alone", "!", false},
      {"hash is no command sigil", "#work", false},
      {"control bytes trimmed", "\t\r\n!go\x0b", true},
      {"plain text", "hello", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(looks_like_command(row.text), row.expected);
  }
  // All six message sigils pass, then bytes that is_sigil_byte accepts but that may not start a
  // message.
  for (const char* text : {"!go", "$go", "/go", "?go", "~go", ".go"}) EXPECT_TRUE(looks_like_command(text)) << text;
  for (const char* text : {"%go", "-go", "+go", "&go"}) EXPECT_FALSE(looks_like_command(text)) << text;
}

}  // namespace
}  // namespace env
