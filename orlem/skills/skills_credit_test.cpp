/*
 * Checks skills_credit: when a loss retires a skill instead of adding a row, that repeated, empty
 * and unknown keys are skipped, that retirement touches only the row matching both key and id, and
 * that a save refused by a file size limit is neither counted nor committed. Each test builds its
 * rows through the SkillStore fixture and reads back rows, commit messages and captured output.
 */
#include "orlem/skills/skills_credit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orlem/skills/skill_records.h"
#include "orlem/skills/skills_test_support.h"
#include "platform/files.h"
#include "testing/file_size_limit.h"
#include "testing/git_history.h"

namespace orlem {
namespace {

using skills_test::SkillStore;

TEST_F(SkillStore, ALossRetiresOnlyWhenLossesOutweighWinsTwice) {
  struct Row {
    const char* label;
    int64_t wins;
    int64_t losses;  // before the loss
    bool retired;
  };
  // After the loss, losses are 3 in the first three cases: 3 > 0 and 3 > 2 retire, but 3 > 4
  // fails. In the last case losses are only 2, below the floor of 3.
  const Row cases[] = {
      {"third loss, no win", 0, 2, true},
      {"third loss against one win", 1, 2, true},
      {"third loss against two wins", 2, 2, false},
      {"second loss, no win", 0, 1, false},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.label);
    // A key per case, so rows left by earlier cases never decide this one.
    const std::string key = "skill.0.misc." + std::to_string(row.wins) + "_" + std::to_string(row.losses);
    put(key, compose_skill_value("chat", "brew tea", "steep", "", "how", row.wins, row.losses));
    const std::size_t before = rows().size();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(skills_credit(memory.path, key, false), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::vector<Fact> after = rows();
    if (row.retired) {
      EXPECT_EQ(out, "skills: retired " + key + "\n");
      // Retiring rewrites the deciding row's status in place, so the row count does not change.
      ASSERT_EQ(after.size(), before);
      EXPECT_EQ(after.back().status, "retired");
      EXPECT_EQ(after.back().trust, "observed") << "the trust stays";
    } else {
      EXPECT_EQ(out, "");
      // A credit that does not retire appends one newer row that carries the incremented count.
      ASSERT_EQ(after.size(), before + 1);
      EXPECT_EQ(after.back().value, compose_skill_value("chat", "brew tea", "steep", "", "how", row.wins,
                                                        row.losses + 1));
      EXPECT_EQ(after.back().source, "env:critic");
    }
  }
  // Each case credits exactly one skill, so each adds one commit with the same message.
  EXPECT_EQ(vesk_testing::commit_messages(dir).size(), std::size(cases));
  EXPECT_EQ(vesk_testing::commit_messages(dir).front(), "credit loss to 1 skills");
}

TEST_F(SkillStore, EachListedSkillIsCreditedOnceAndRetiresByItsOwnRow) {
  put("skill.0.misc.a", compose_skill_value("chat", "brew tea", "steep", "", "how", 0, 0));
  put("skill.0.misc.b", compose_skill_value("chat", "bake bread", "knead", "", "how", 5, 0));
  // The list repeats a and holds an empty line and the unknown "none", so only a and b are
  // credited: 2.
  EXPECT_EQ(skills_credit(memory.path, "skill.0.misc.a\n\nskill.0.misc.a\nskill.0.misc.none\nskill.0.misc.b", true),
            2);
  EXPECT_EQ(vesk_testing::commit_messages(dir), std::vector<std::string>{"credit win to 2 skills"});
  const std::vector<Skill> skills = collect_skill_records(dir);
  ASSERT_EQ(skills.size(), 2u);
  // b's new row was written after a's, so b comes first.
  EXPECT_EQ(skills[0].key, "skill.0.misc.b");
  EXPECT_EQ(skills[0].wins, 6);
  EXPECT_EQ(skills[1].key, "skill.0.misc.a");
  EXPECT_EQ(skills[1].wins, 1);

  // Skill c retires by its own row alone: a row of b that shares its id (after
  // a hand edit) keeps its status.
  std::vector<Fact> facts = rows();
  // c and the extra b row share id 7; c's loss makes losses 3 > 0, so c retires.
  facts.push_back({7, 0, "skill.0.misc.c", "env:critic", "observed", "live",
                   compose_skill_value("chat", "cut wood", "saw", "", "how", 0, 2)});
  facts.push_back({7, 0, "skill.0.misc.b", "env:critic", "observed", "live", "x"});
  ASSERT_TRUE(facts_save(dir, facts));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(skills_credit(memory.path, "skill.0.misc.c", false), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "skills: retired skill.0.misc.c\n");
  facts = rows();
  // c's row, matched by both key and id, is retired, while b's row with the same id stays live.
  EXPECT_EQ(facts[facts.size() - 2].status, "retired");
  EXPECT_EQ(facts.back().status, "live");
}

// A credit counts once the store holds it: under a disk too full for the
// skills table neither a new row nor a retirement is counted, told as
// retired or committed, and the table keeps its bytes.
TEST_F(SkillStore, ACreditThatCouldNotBeSavedIsNotCounted) {
  put("skill.0.misc.a", compose_skill_value("chat", "brew tea", "steep", "", "how", 0, 2));
  put("skill.0.misc.b", compose_skill_value("chat", "bake bread", "knead", "", "how", 5, 0));
  const std::string before = platform::read_file(dir + "/facts.tsv").value_or("");
  // Any new row, and the longer "retired" status, would grow the table past one byte more than its
  // current size, so every save here is refused.
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(before.size() + 1, [this] {
    return std::to_string(skills_credit(memory.path, "skill.0.misc.a\nskill.0.misc.b", false));
  });
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.result, "0");
  // Only the write failure is printed: there is no "skills: retired" line.
  EXPECT_EQ(run.out, "file " + dir + "/facts.tsv: write failed: File too large\n");
  EXPECT_EQ(platform::read_file(dir + "/facts.tsv"), before);
  // With nothing credited there is no commit.
  EXPECT_TRUE(vesk_testing::commit_messages(dir).empty());
}

}  // namespace
}  // namespace orlem
