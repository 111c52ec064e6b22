/*
 * Tests the prompt sections built from game memory: which rows lesson_lines picks, how
 * live_catalog_lines formats them, and how game_memory_sections chooses sections by mode through
 * the fixture's shared game_knowledge(). The cap checks start from dot-filled listings that sit
 * just below or at the 1777-byte limit.
 */
#include "env/core/memory_sections.h"

#include <gtest/gtest.h>

#include <string>

#include "env/core/game_memory_testing.h"

namespace env {
namespace {

using game_memory_testing::GameMemoryTest;

TEST(LessonLines, ChoosesRowsOfTheRunsCommandsAndRunRows) {
  const std::string lessons =
      "start\t!WORK hard\tok\t+5 coins\t2\t0\t1\t1\n"
      "goal: buy a sword\t!shop\tdone\tbought it\t1\t0\t1\t1\n"
      "Goal: tidy up\t!shop\tdone\t\t1\t0\t1\t1\n"
      "goal:\t!nap\tnone\t\t1\t0\t1\t1\n"
      "start\t!fish\tnone\tnothing\t1\t0\t1\t1\n"
      "\n"
      "start\t\tnone\n"
      "cave\t!work\tfail\n";
  std::string listing;
  // "!WORK hard" matches by its folded first word, and lower-case "goal:" rows come in whatever
  // their move. "Goal:", "!fish", the blank line, and the empty-move row stay out.
  lesson_lines(lessons, "!work <Buy Sword>", listing);
  EXPECT_EQ(listing,
            "- start | !WORK hard | ok | +5 coins | 2x\n"
            "- goal: buy a sword | !shop | done | bought it | 1x\n"
            "- goal: | !nap | none |  | 1x\n"
            "- cave | !work | fail |  | x\n");

  std::string full(1770, '.');
  // At 1770 bytes the first row is still taken; the listing is then past the cap, so the second is
  // not.
  lesson_lines("s\t!work\tok\te\t1\nt\t!work\tok\te\t1\n", "!work", full);
  EXPECT_EQ(full, std::string(1770, '.') + "- s | !work | ok | e | 1x\n");
}

TEST(LiveCatalogLines, ListsLiveCommandsWithUsageAndPurpose) {
  std::string listing;
  // Rows cover a full entry, one with neither usage nor purpose, "Live" in another case, a stale
  // status, a "<...>" label, an empty command, and a row that lacks its purpose field.
  live_catalog_lines(
      "!buy\t<item>\tsrc\tlive\tbuys an item\t1\n"
      "!work\t\tsrc\tlive\t\t1\n"
      "!fish\t\tsrc\tLive\tcatch fish\t1\n"
      "!old\t\tsrc\tstale\told\t1\n"
      "<Buy Sword>\t\tsrc\tlive\ta button\t1\n"
      "\t\tsrc\tlive\tno command\t1\n"
      "!sell\t<item> [n]\tsrc\tlive\n",
      listing);
  EXPECT_EQ(listing, "!buy <item> (buys an item); !work; !sell <item> [n]; ");

  std::string full(1777, '.');
  // A listing already at exactly 1777 bytes takes nothing more.
  live_catalog_lines("!work\t\tsrc\tlive\t\t1\n", full);
  EXPECT_EQ(full, std::string(1777, '.'));
}

using GameMemorySections = GameMemoryTest;

TEST_F(GameMemorySections, SectionsOrCatalogueByMode) {
  GameKnowledge& memory = game_knowledge();
  // Sections appear only while memory_on is set; rule_lines turns the rule row into its "(seen 1,
  // against 0)" line.
  memory.memory_on = true;
  memory.rules = "before !mine\tget a pickaxe first\t1\t0\t5\t5\n";
  memory.lessons = "start\t!mine\tneed\tneeds a pickaxe\t1\t0\t5\t5\n";
  memory.catalog = "!mine\t\tsrc\tlive\tdig for ore\t1\n";

  std::string prompt = "P";
  game_memory_sections("!mine", prompt, false);
  EXPECT_EQ(prompt,
            "P\nRULES THIS GAME'S OWN REPLIES TAUGHT YOU IN EARLIER RUNS (follow them: get what a command needs before "
            "sending it, wait out cooldowns, skip dead ends):\n"
            "- before !mine: get a pickaxe first (seen 1, against 0)\n"
            "\nWHAT YOUR MOVES DID BEFORE (situation | move | outcome | effect | times):\n"
            "- start | !mine | need | needs a pickaxe | 1x\n");

  prompt = "P";
  // Catalogue mode ignores the tokens and shows neither rules nor lessons.
  game_memory_sections("", prompt, true);
  EXPECT_EQ(prompt,
            "P\nCOMMAND CATALOG THE GAME HAS PRINTED (what each command does; you may send them): "
            "!mine (dig for ore); ");

  // Each section only with a listing; none at all while memory is off.
  prompt = "P";
  // "!other" matches no lesson, so only the rules section appears.
  game_memory_sections("!other", prompt, false);
  EXPECT_EQ(prompt,
            "P\nRULES THIS GAME'S OWN REPLIES TAUGHT YOU IN EARLIER RUNS (follow them: get what a command needs before "
            "sending it, wait out cooldowns, skip dead ends):\n"
            "- before !mine: get a pickaxe first (seen 1, against 0)\n");
  // With memory off, neither mode adds anything, not even a newline.
  memory.memory_on = false;
  prompt = "P";
  game_memory_sections("!mine", prompt, false);
  game_memory_sections("!mine", prompt, true);
  EXPECT_EQ(prompt, "P");
}

}  // namespace
}  // namespace env
