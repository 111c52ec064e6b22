#include "orlem/skills/skill_learn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orlem/skills/skill_records.h"
#include "orlem/skills/skills_test_support.h"
#include "testing/git_history.h"

namespace orlem {
namespace {

using skills_test::SkillStore;

constexpr const char* kFollowUp = "the person had to ask again or correct the reply";

struct Learn : SkillStore {
  bool learn(const std::string& context, const std::string& task, const std::string& lesson,
             const std::string& kind, std::string& keys, std::string& out) {
    ::testing::internal::CaptureStdout();
    const bool wrote = skill_learn(memory.path, context, task, lesson, kFollowUp, "env:critic", kind, keys);
    out = ::testing::internal::GetCapturedStdout();
    return wrote;
  }
};

TEST_F(Learn, TheSameLessonTwiceWritesOneRowAndNamesTheKeyTwice) {
  std::string keys, out;
  ASSERT_TRUE(learn("chat", "ada: How do I fix X?", "restart the fixer", "pitfall", keys, out));
  EXPECT_EQ(out, "skills: learned pitfall skill.0.misc.pit_how_do_i_fix_x_\n");
  EXPECT_FALSE(learn("chat", "How do I fix X?", "restart the fixer", "pitfall", keys, out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(keys, "skill.0.misc.pit_how_do_i_fix_x_\nskill.0.misc.pit_how_do_i_fix_x_\n");
  const std::vector<Fact> facts = rows();
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].value, "chat\tHow do I fix X?\trestart the fixer\t" + std::string(kFollowUp) + "\tpitfall\t0\t0");
  EXPECT_EQ(facts[0].status, "live");
  EXPECT_EQ(vesk_testing::commit_messages(dir),
            std::vector<std::string>{"skill skill.0.misc.pit_how_do_i_fix_x_ from env:critic"});
}

TEST_F(Learn, APatchKeepsKeyAndCountsAndKindsNeverMix) {
  put("skill.0.misc.fix_the_printer", compose_skill_value("chat", "fix the printer", "old steps", "", "how", 3, 1));
  std::string keys, out;
  ASSERT_TRUE(learn("chat", "bob: fix the printer @ada", "new steps", "how", keys, out));
  EXPECT_EQ(out, "skills: patched how skill.0.misc.fix_the_printer\n");
  EXPECT_EQ(rows().back().value, "chat\tfix the printer\tnew steps\t" + std::string(kFollowUp) + "\thow\t3\t1");

  // Another kind or another context is a skill of its own.
  ASSERT_TRUE(learn("chat", "fix the printer", "new steps", "pitfall", keys, out));
  EXPECT_EQ(out, "skills: learned pitfall skill.0.misc.pit_fix_the_printer\n");
  ASSERT_TRUE(learn("game", "fix the printer", "new steps", "how", keys, out));
  EXPECT_EQ(out, "skills: learned how skill.0.misc.fix_the_printer\n") << "same key, a newer row";
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(Learn, NothingToLearnFromWritesNothing) {
  std::string keys, out;
  EXPECT_FALSE(learn("chat", "how do I fix X?", "", "how", keys, out)) << "no lesson";
  EXPECT_FALSE(learn("chat", "ada: @bob it is what it is", "steps", "how", keys, out)) << "no keywords";
  EXPECT_EQ(keys, "");
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(vesk_testing::commit_messages(dir).empty());
}

}  // namespace
}  // namespace orlem
