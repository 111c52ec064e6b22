/*
 * Drives learn_effects under the pinned clock kNow and checks the lessons, rules, need list,
 * cooldown table, effects log and saved files. row() builds an expected table row from the key,
 * the text, the times confirmed, the times contradicted and two times.
 */
#include "env/core/effect_learning.h"

#include <gtest/gtest.h>

#include <string>

#include "env/core/game_knowledge.h"
#include "env/core/game_memory_testing.h"
#include "env/core/row_readers.h"
#include "env/core/table_fields.h"
#include "env/tmap/run_progress.h"

namespace env {
namespace {

using game_memory_testing::GameMemoryTest;
using game_memory_testing::kNow;

struct Step {
  std::string outcome;
  std::string note;
};

class LearnEffects : public GameMemoryTest {
 protected:
  // Empty paths keep most tests in memory with no effects log; progress and the previous reply are
  // reset as the run loop does.
  void SetUp() override {
    GameMemoryTest::SetUp();
    game_knowledge_files("", "");
    step_progress() = false;
    previous_reply().clear();
  }

  // who defaults to a game account, so replies count as the game's.
  static Step learn(std::string_view move, std::string_view previous, std::string_view reply,
                    std::string_view who = "game") {
    Step step;
    learn_effects(move, previous, reply, who, step.outcome, step.note);
    return step;
  }

  static GameKnowledge& memory() { return game_knowledge(); }
  std::string effects() const { return content(games.path + "/g/effects.tsv"); }
  static std::string row(std::string_view key, std::string_view text, int seen = 1, int against = 0) {
    const std::string now = std::to_string(kNow);
    return std::string(key) + "\t" + std::string(text) + "\t" + std::to_string(seen) + "\t" +
           std::to_string(against) + "\t" + now + "\t" + now + "\n";
  }
};

TEST_F(LearnEffects, NothingWhileMemoryIsOff) {
  memory().memory_on = false;
  const Step step = learn("mine", "", "You need a pickaxe");
  EXPECT_EQ(step.outcome, "");
  EXPECT_EQ(step.note, "");
  EXPECT_EQ(memory().lessons, "");
  EXPECT_EQ(memory().rules, "");
  EXPECT_EQ(memory().need_list, "");
}

TEST_F(LearnEffects, AReplyNoGameAccountWroteTeachesNothing) {
  game_knowledge_files(games.path, "g");
  env::current_numbers() = "coins=5\n";
  cooldown_table() = "dig\t5\n";
  previous_reply() = "kept";
  step_progress() = true;
  // who holds only blanks while the reply has text, so the step is unverified.
  const Step step = learn("!work", "", " (anything)\n", " \n");
  EXPECT_EQ(step.outcome, "unverified");
  EXPECT_EQ(step.note, "");
  // The excerpt is trimmed; effect, change and state before stay empty.
  EXPECT_EQ(effects(), "1700000000\tstart\t!work\tunverified\t\t\t(anything)\t\n");
  EXPECT_EQ(memory().lessons, "");
  EXPECT_EQ(memory().rules, "");
  EXPECT_EQ(memory().need_list, "");
  EXPECT_EQ(env::current_numbers(), "coins=5\n");
  EXPECT_EQ(cooldown_table(), "dig\t5\n");
  EXPECT_EQ(previous_reply(), "kept");
  EXPECT_TRUE(step_progress());
  // "<missing>" shows that no lessons file was written, as this path returns before saving.
  EXPECT_EQ(content(games.path + "/g/lessons.tsv"), "<missing>") << "nothing saved";

  // A blank reply from nobody is the silence of the game.
  EXPECT_EQ(learn("!work", "", "  ", "").outcome, "none");
  EXPECT_EQ(memory().lessons, row("start\t!work\tnone", "nothing came back"));
}

TEST_F(LearnEffects, EffectsRowOfAStep) {
  game_knowledge_files(games.path, "g");
  env::current_numbers() = "coins=5\n";
  // The "**" markup is stripped and coins go from 5 to 10, so the note and the ok effect read
  // "coins +5.0"; in the excerpt the newline becomes " / " and the tab a space.
  const Step first = learn("!work", "", "**Coins:** 10\nnice\ttip");
  EXPECT_EQ(first.outcome, "ok");
  EXPECT_EQ(first.note, "coins +5.0");
  EXPECT_EQ(env::current_numbers(), "coins=10\n");
  // No number changes, so the effect falls back to the first line and the change field is empty.
  const Step second = learn("!fish", "!work", "You caught a fish");
  EXPECT_EQ(second.outcome, "ok");
  EXPECT_EQ(effects(),
            "1700000000\tstart\t!work\tok\tcoins +5.0\tcoins +5.0\tCoins: 10 / nice tip\tcoins=5 / \n"
            "1700000000\tafter !work\t!fish\tok\tYou caught a fish\t\tYou caught a fish\tcoins=10 / \n");
  EXPECT_EQ(memory().lessons, row("start\t!work\tok", "coins +5.0") + row("after !work\t!fish\tok", "You caught a fish"));
  EXPECT_EQ(previous_reply(), "You caught a fish");
  EXPECT_EQ(content(games.path + "/g/lessons.tsv"), memory().lessons) << "saved last";
}

TEST_F(LearnEffects, MovesAreCutAtACharacterBoundary) {
  // Bytes 119 to 121 (from 1) are one character: the move keeps 118 bytes.
  const std::string move = std::string(118, 'm') + "\xE2\x82\xAC" + std::string(9, 'x');
  // Passing the move as previous too cuts the situation at the same 118 bytes.
  learn(move, move, "fine");
  const std::string kept(118, 'm');
  EXPECT_EQ(memory().lessons, row("after " + kept + "\t" + kept + "\tok", "fine"));
}

// The cooldown key is the first word "?mine", and the ready time is kNow in milliseconds plus the
// wait. 14 s gives 1700000014000 and no rule, being over 7. 3 plus 4 give 7 and a rule. 0.4 s
// rounds to 0 with no entry. The huge wait is held at 1000000000 s, giving 2700000000000.
TEST_F(LearnEffects, Waits) {
  const struct {
    const char* label;
    std::string reply;
    std::string effect;
    std::string cooldowns;
    std::string rules;
  } rows[] = {
      {"a long wait", "Wait 14s before mining again.", "wait 14 s", "?mine\t1700000014000\n", ""},
      {"two waits add up", "Slow down! Ready in 3s, the pick is back in 4s", "wait 7 s", "?mine\t1700000007000\n",
       row("cooldown ?mine", "7 s: the game asked to wait before ?mine again")},
      {"a wait that rounds to 0", "too tired, 0.4s", "wait 0 s", "", ""},
      {"a wait of an age", "again in 99999999999999999999s", "wait 1000000000 s", "?mine\t2700000000000\n", ""},
  };
  for (const auto& row_case : rows) {
    SCOPED_TRACE(row_case.label);
    game_knowledge_files("", "");
    cooldown_table().clear();
    EXPECT_EQ(learn("?mine fast", "", row_case.reply).outcome, "wait");
    EXPECT_EQ(memory().lessons, row("start\t?mine fast\twait", row_case.effect));
    EXPECT_EQ(cooldown_table(), row_case.cooldowns);
    EXPECT_EQ(memory().rules, row_case.rules);
  }
}

// A cost tag alone sets the rule, a "for $" amount sets it only beside a purchase word, and a "$"
// without an amount sets none.
TEST_F(LearnEffects, Prices) {
  const struct {
    const char* label;
    std::string reply;
    std::string rules;
  } rows[] = {
      {"the game's price", "It costs $25.", row("cost !buy sword", "$25 (the game's own price)")},
      {"what was paid", "Bought one for $25", row("cost !buy sword", "$25 (the game's own price)")},
      {"a price without a purchase", "Listed for $25", ""},
      {"a price without an amount", "It costs $ a lot", ""},
  };
  for (const auto& row_case : rows) {
    SCOPED_TRACE(row_case.label);
    game_knowledge_files("", "");
    learn("!buy sword", "", row_case.reply);
    EXPECT_EQ(memory().rules, row_case.rules);
  }
}

TEST_F(LearnEffects, AMoveThatBringsNothingTwiceIsSkippedUntilItWorks) {
  // An empty reply from the game is "none"; one silence is not enough for a rule.
  learn("!dig", "", "");
  EXPECT_EQ(memory().rules, "");
  learn("!dig", "!look", "");
  EXPECT_EQ(memory().rules, row("skip !dig", "it brought no reply at least twice"));
  EXPECT_EQ(learn("!dig", "!look", "You dig a hole.").outcome, "ok");
  // The ok contradicts the skip rule (1, 1) and the "after !look" silence lesson; the "start" one
  // stays.
  EXPECT_EQ(memory().rules, row("skip !dig", "it brought no reply at least twice", 1, 1));
  EXPECT_EQ(memory().lessons, row("start\t!dig\tnone", "nothing came back") +
                                  row("after !look\t!dig\tnone", "nothing came back", 1, 1) +
                                  row("after !look\t!dig\tok", "You dig a hole."));
}

TEST_F(LearnEffects, APrerequisiteIsLearnedOnceItsFixWorked) {
  EXPECT_EQ(learn("mine", "", "You need a pickaxe first.").outcome, "need");
  EXPECT_EQ(memory().need_list, "mine\n");
  // The word "bought" makes progress, and this reply becomes the previous reply.
  EXPECT_EQ(learn("buy pickaxe", "mine", "You bought a pickaxe.").outcome, "ok");
  EXPECT_TRUE(step_progress()) << "a purchase is progress";
  // mine is needed, its before rule exists and the previous reply has "bought", so the
  // prerequisite is learned and mine leaves the need list.
  EXPECT_EQ(learn("mine", "buy pickaxe", "You mined copper.").outcome, "ok");
  EXPECT_TRUE(step_progress());
  EXPECT_EQ(memory().need_list, "");
  const std::string rules =
      row("before mine", "the game answered: You need a pickaxe first.") +
      row("do buy pickaxe before mine",
          "only when mine is answered with: the game answered: You need a pickaxe first. (buy pickaxe fixed that "
          "once; while mine works, do not send buy pickaxe for it)");
  EXPECT_EQ(memory().rules, rules);

  // The reverse can never be learned beside it, nor the same rule twice.
  learn("buy pickaxe", "mine", "You need coins for that.");
  // mine is no longer needed, so nothing is learned here.
  learn("mine", "buy pickaxe", "You mined tin for free.");
  // buy pickaxe now needs coins and "free" is in the previous reply, but the rule in the other
  // order blocks this one.
  learn("buy pickaxe", "mine", "You bought a pickaxe.");
  std::string text;
  EXPECT_LT(find_rule("do mine before buy pickaxe", text), 0);
}

TEST_F(LearnEffects, OkOfANeededMove) {
  memory().need_list = "Mine\nmine\n";
  cooldown_table() = "mine\t1700000060000\n";
  // The listed move makes progress, and its 60 s cooldown is cleared by an appended zero entry.
  learn("mine", "", "You mined copper.");
  EXPECT_TRUE(step_progress());
  EXPECT_EQ(memory().need_list, "Mine\n") << "removal compares exact bytes";
  EXPECT_EQ(cooldown_table(), "mine\t1700000060000\nmine\t0\n");
  EXPECT_EQ(cooldown_left("mine"), 0);

  const struct {
    const char* label;
    std::string state;
    std::string reply;
    bool progress;
  } rows[] = {
      {"a hire", "", "You hired a miner", true},
      {"a level", "level=1\n", "Level: 2", true},
      {"a plain answer", "", "You looked around", false},
      {"a fall is no rise", "level=3\n", "Level: 2", false},
  };
  // From level 1 to 2 the change note matches "level +"; from 3 to 2 it does not.
  for (const auto& row_case : rows) {
    SCOPED_TRACE(row_case.label);
    env::current_numbers() = row_case.state;
    learn("!work", "", row_case.reply);
    EXPECT_EQ(step_progress(), row_case.progress);
  }
}

TEST_F(LearnEffects, HostileRepliesAreLearnedWithoutHarm) {
  std::string huge(1 << 20, 'a');
  const std::string_view spice = "\n 9:$!<\xff\xC2";
  // Builds a 1 MiB reply with newlines, digits, "$", "!", "<" and stray high bytes placed every 97
  // bytes.
  for (std::size_t i = 0; i < huge.size(); i += 97) huge[i] = spice[i % spice.size()];
  learn("!x", "", huge);
  learn("!x", "", "\xff\xfe\xC2 again in 99999999999999999999s \xE2\x82");
  learn("\xE2\x82\xAC\xff", "\xC3", "\x80\xBF need a \xF0\x9F");
  // The kept reply stays within its 300-byte cut however long the input.
  EXPECT_LE(previous_reply().size(), 300u);
  EXPECT_EQ(tab_field(memory().lessons, 1), "!x");
}

}  // namespace
}  // namespace env
