/*
 * Checks skills_recall's ranking, its three-line cap and tie order, its context rule, and the line
 * layout for plain and pitfall skills. Recall clears both outputs before each call, so each
 * assertion sees only that call's lines and keys. One test credits a win through skills_credit and
 * shows the ranking move.
 */
#include "orlem/skills/skills_recall.h"

#include <gtest/gtest.h>

#include <string>

#include "orlem/skills/skill_records.h"
#include "orlem/skills/skills_credit.h"
#include "orlem/skills/skills_test_support.h"

namespace orlem {
namespace {

using skills_test::SkillStore;

struct Recall : SkillStore {
  std::string lines, keys;
  int64_t recall(const std::string& context, const std::string& task) {
    lines.clear();
    keys.clear();
    return skills_recall(memory.path, context, task, lines, keys);
  }
};

// Without a concept sphere only equal words match, so a skill's similarity is
// the share of shared keywords, averaged over both directions.
TEST_F(Recall, ScoresWeighWinsAndLossesAgainstSimilarity) {
  // 3 of 5 words in each direction: similarity 0.6, score 0.6 / 2 = 0.3.
  put("skill.0.misc.six", compose_skill_value("chat", "alpha bravo charlie foxtrot golf", "six", "", "how", 0, 0));
  // Similarity 1 with one loss: 1 / 3, just above 0.3.
  put("skill.0.misc.third", compose_skill_value("chat", "alpha bravo charlie delta echo", "third", "", "how", 0, 1));
  // 1 of 5 words: similarity 0.2, below the threshold whatever its wins.
  put("skill.0.misc.far", compose_skill_value("chat", "alpha kilo lima mike november", "far", "", "how", 50, 0));

  // The "kestel: " label is stripped before keywords are taken, so the task matches "third" fully.
  const std::string task = "kestel: alpha bravo charlie delta echo";
  ASSERT_EQ(recall("chat", task), 2);
  EXPECT_EQ(keys, "skill.0.misc.third\nskill.0.misc.six\n");
  EXPECT_EQ(lines,
            "- [misc] asked: alpha bravo charlie delta echo | worked: third\n"
            "- [misc] asked: alpha bravo charlie foxtrot golf | worked: six\n");

  // One win: 2 x 0.6 / 3 = 0.4 now leads.
  ASSERT_EQ(skills_credit(memory.path, "skill.0.misc.six\n", true), 1);
  // After the win, "six" scores 0.4, against 1/3 for "third".
  ASSERT_EQ(recall("chat", task), 2);
  EXPECT_EQ(keys, "skill.0.misc.six\nskill.0.misc.third\n");
}

TEST_F(Recall, ThreeNewestOfEqualScoresAndChatSkillsEverywhere) {
  for (const char* name : {"one", "two", "three", "four"})
    put(std::string("skill.0.misc.") + name, compose_skill_value("chat", "brew green tea", name, "", "how", 0, 0));
  // Four equal scores: only three lines are given, the newest first, and chat skills are recalled
  // from the "game" context.
  ASSERT_EQ(recall("game", "brew green tea"), 3) << "chat skills serve every context";
  EXPECT_EQ(keys, "skill.0.misc.four\nskill.0.misc.three\nskill.0.misc.two\n");
}

TEST_F(Recall, OtherContextsStayHomeAndOldValuesRead) {
  put("skill.3.kiln.fire", compose_skill_value("pottery", "fire the kiln", "slow ramp", "cracked", "pitfall", 0, 0));
  put("skill.3.kiln.old", "pottery\tload the kiln\tstack loosely\tnothing");
  // Pottery skills are not offered to a chat task.
  EXPECT_EQ(recall("chat", "fire the kiln"), 0);
  // The four-field old row reads as a "how" skill and is printed with "worked:"; the pitfall is
  // printed with both its failure and its lesson.
  ASSERT_EQ(recall("pottery", "fire and load the kiln"), 2);
  EXPECT_EQ(lines,
            "- [kiln] asked: load the kiln | worked: stack loosely\n"
            "- [kiln] asked: fire the kiln | went wrong: cracked | next time: slow ramp\n");
}

// With no skills store there is nothing to recall or credit, and no repository is created.
TEST(RecallWithoutStore, FindsNothing) {
  platform::TempDir memory{"skills-empty"};
  std::string lines, keys;
  EXPECT_EQ(skills_recall(memory.path, "chat", "brew green tea", lines, keys), 0);
  EXPECT_EQ(lines, "");
  EXPECT_EQ(skills_credit(memory.path, "skill.0.misc.none\n", false), 0);
  EXPECT_FALSE(platform::file_exists(memory.path + "/skills/.git")) << "nothing committed";
}

}  // namespace
}  // namespace orlem
