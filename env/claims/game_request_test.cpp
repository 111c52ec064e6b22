/*
 * Tests action-word matching row by row, then is_game_request in three layers: game words alone,
 * the commands and name of an account that has spoken, and commands from a live catalogue.
 */
#include "env/claims/game_request.h"

#include <gtest/gtest.h>

#include <string>

#include "env/base/chat_record_testing.h"

namespace env {
namespace {

TEST(AsksForActionWord, Table) {
  struct Row {
    const char* label;
    const char* text;
    const char* word;
    bool expected;
  };
  // In "replay again" the match at "play" follows the letter "e", so it is part of another word.
  // "keep player" fails on the ending "er". "play 3" fails because the number ends the text, while
  // "play 3." has a full stop after it.
  const Row rows[] = {
      {"word before", "keep playing", "play", true},
      {"mentioned, not asked", "I was playing", "play", false},
      {"word before, plural ending", "more games", "game", true},
      {"a letter before the match", "replay again", "play", false},
      {"doubled last letter and ing", "keep chatting", "chat", true},
      {"doubled last letter", "try chatt", "chat", true},
      {"other ending", "keep player", "play", false},
      {"number that does not end the text", "play 3 rounds", "play", true},
      {"number with a full stop after it", "play 3.", "play", true},
      {"number that ends the text", "play 3", "play", false},
      {"word after", "Work again", "work", true},
      {"line break stops the word after", "play\nagain", "play", false},
      {"line break does not stop the word before", "go\nplay", "play", true},
      {"later position succeeds", "I played, now keep playing", "play", true},
      {"folded case", "KEEP PLAYING", "play", true},
      {"word before must be whole", "going play", "play", false},
      {"empty word", "keep playing", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(asks_for_action_word(row.text, row.word), row.expected);
  }
}

TEST(IsGameRequest, GameWordsAloneAreEnough) {
  // With no accounts and no history, only game words can succeed.
  EXPECT_TRUE(is_game_request("", {}, "let us duel"));
  EXPECT_TRUE(is_game_request("", {}, "keep playing"));
  // "play" in "wanna play?" has no cue word, but as a whole word it is enough.
  EXPECT_TRUE(is_game_request("Rockhop\n", {}, "wanna play?"));
  // "playing" has no cue before it ("was") or after it ("yesterday"), and it is not "play" as a
  // whole word.
  EXPECT_FALSE(is_game_request("", {}, "I was playing yesterday"));
  EXPECT_FALSE(is_game_request("", {}, ""));
}

TEST(IsGameRequest, CommandsOfAnAccountThatSpoke) {
  const std::string accounts = "Rockhop\n";
  // Rockhop's line prints "!work" and "!bal", which become the known commands for the rows below.
  const base::ChatRecords spoke = base::chat_records("Nevo: !work\x1eRockhop: You worked. Try !work or !bal next.\x1e", "Nevo");
  // Only other speakers mention "!work". The listed account never speaks, so nothing past the game
  // words can match.
  const base::ChatRecords silent = base::chat_records("Nevo: !work\x1e" "Ana: !work is fun\x1e", "Nevo");
  // The agent's own line under a listed name is still no listed account's.
  const base::ChatRecords own_only = {{"Rockhop: !work is what I sent", true}};
  struct Row {
    const char* label;
    base::ChatRecords history;
    const char* message;
    bool expected;
  };
  // "!bal" has 3 bytes without its sigil, below the 4-byte minimum. So "bal 3 times" is refused,
  // while "!bal" still matches as a whole word.
  const Row rows[] = {
      {"action word", spoke, "work 3 times", true},
      {"command with sigil", spoke, "!work", true},
      {"short bare command is not an action word", spoke, "bal 3 times", false},
      {"short command with its sigil", spoke, "!bal", true},
      {"account named", spoke, "what does rockhop say", true},
      {"plain talk", spoke, "nice weather", false},
      {"account never spoke: action word", silent, "work 3 times", false},
      {"account never spoke: sigil", silent, "!work", false},
      {"account never spoke: named", silent, "what does rockhop say", false},
      {"only the agent spoke under the name", own_only, "!work", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(is_game_request(accounts, row.history, row.message), row.expected);
  }
}

TEST(IsGameRequest, LiveCatalogueCommandsCount) {
  const std::string accounts = "Rockhop\n";
  // A single line from the listed account is enough for catalogue commands to be considered.
  const base::ChatRecords history = base::chat_records("Rockhop: welcome\x1e");
  const std::string catalog =
      "!fish\t\tRockhop help\tlive\tgo fishing\t1700000000\n"
      "!mine\t\tRockhop help\tstale\tdig\t1700000000\n"
      "<Buy Sword>\t\tshop\tlive\t\t1700000000\n";
  // "!fish" is live in the catalogue. "!mine" is stale, so it stays unknown.
  EXPECT_TRUE(is_game_request(accounts, history, "!fish", catalog));
  // The bare "fish" has 4 bytes, which meets the minimum, and "again" is a cue word after it.
  EXPECT_TRUE(is_game_request(accounts, history, "fish again", catalog));
  EXPECT_FALSE(is_game_request(accounts, history, "!mine", catalog));
  // A button label is pressed, never asked for in words.
  EXPECT_FALSE(is_game_request(accounts, history, "<Buy Sword>", catalog));
  // With the default empty catalogue no command is added, and the account never printed "!fish".
  EXPECT_FALSE(is_game_request(accounts, history, "!fish"));
}

}  // namespace
}  // namespace env
