/*
 * Checks skill_learn on a test skills store: the key and single row a lesson makes, patches that
 * keep their counts, kinds and contexts kept apart, a write refused on a full disk, a skills
 * folder that is a link, and inputs with nothing to learn. The Learn helper captures what each
 * call prints and passes a fixed went_wrong and source.
 */
#include "orlem/skills/skill_learn.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "orlem/skills/skill_records.h"
#include "orlem/skills/skills_recall.h"
#include "orlem/skills/skills_test_support.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/file_size_limit.h"
#include "testing/git_history.h"

namespace orlem {
namespace {

using skills_test::SkillStore;

// Passed as went_wrong in every call, so it appears as the fourth field of each stored value.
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
  // The label "ada: " is stripped here, so the next call with the bare task composes the very same
  // value and writes nothing, yet still appends its key.
  ASSERT_TRUE(learn("chat", "ada: How do I fix X?", "restart the fixer", "pitfall", keys, out));
  EXPECT_EQ(out, "skills: learned pitfall skill.0.misc.pit_how_do_i_fix_x_\n");
  EXPECT_FALSE(learn("chat", "How do I fix X?", "restart the fixer", "pitfall", keys, out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(keys, "skill.0.misc.pit_how_do_i_fix_x_\nskill.0.misc.pit_how_do_i_fix_x_\n");
  const std::vector<Fact> facts = rows();
  ASSERT_EQ(facts.size(), 1u);
  // The fields are context, stripped task, lesson, went_wrong and kind, then wins and losses, both
  // 0 for a new skill.
  EXPECT_EQ(facts[0].value, "chat\tHow do I fix X?\trestart the fixer\t" + std::string(kFollowUp) + "\tpitfall\t0\t0");
  EXPECT_EQ(facts[0].status, "live");
  EXPECT_EQ(vesk_testing::commit_messages(dir),
            std::vector<std::string>{"skill skill.0.misc.pit_how_do_i_fix_x_ from env:critic"});
}

TEST_F(Learn, APatchKeepsKeyAndCountsAndKindsNeverMix) {
  put("skill.0.misc.fix_the_printer", compose_skill_value("chat", "fix the printer", "old steps", "", "how", 3, 1));
  std::string keys, out;
  // With the label and the mention stripped, the task equals the stored one, so the chat "how"
  // skill is patched: its key and counts 3 and 1 stay and only the lesson changes.
  ASSERT_TRUE(learn("chat", "bob: fix the printer @ada", "new steps", "how", keys, out));
  EXPECT_EQ(out, "skills: patched how skill.0.misc.fix_the_printer\n");
  EXPECT_EQ(rows().back().value, "chat\tfix the printer\tnew steps\t" + std::string(kFollowUp) + "\thow\t3\t1");

  // Another kind or another context is a skill of its own.
  ASSERT_TRUE(learn("chat", "fix the printer", "new steps", "pitfall", keys, out));
  EXPECT_EQ(out, "skills: learned pitfall skill.0.misc.pit_fix_the_printer\n");
  ASSERT_TRUE(learn("game", "fix the printer", "new steps", "how", keys, out));
  EXPECT_EQ(out, "skills: learned how skill.0.misc.fix_the_printer\n") << "same key, a newer row";
  // The planted row, the patch, the pitfall and the game skill make four rows, since every change
  // is a newer row.
  EXPECT_EQ(rows().size(), 4u);
}

// A row that could not be written (a full disk) is not learned: false, no
// "skills: learned" or "patched" line and no commit; the failed write has its
// one line.
TEST_F(Learn, ASkillThatCouldNotBeWrittenIsNotLearned) {
  put("skill.0.misc.fix_the_printer", compose_skill_value("chat", "fix the printer", "old steps", "", "how", 0, 0));
  const std::string before = platform::read_file(dir + "/facts.tsv").value_or("");
  // The limit is only 10 bytes past the current file, too little for either row to be appended, so
  // both the new pitfall and the patch fail.
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(before.size() + 10, [this] {
    std::string keys, found;
    found += skill_learn(memory.path, "chat", "How do I fix X?", "restart the fixer", kFollowUp, "env:critic",
                         "pitfall", keys)
                 ? "learned, "
                 : "not learned, ";
    found += skill_learn(memory.path, "chat", "fix the printer", "new steps", kFollowUp, "env:critic", "how", keys)
                 ? "patched"
                 : "not patched";
    return found;
  });
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.result, "not learned, not patched");
  // Exactly this one line is expected from both failed calls together.
  EXPECT_EQ(run.out, "file " + dir + "/facts.tsv: write failed: File too large\n");
  EXPECT_EQ(platform::read_file(dir + "/facts.tsv"), before);
  EXPECT_TRUE(vesk_testing::commit_messages(dir).empty());
}

// A skills folder that is a link leads to another place: what lies there is
// not recalled as the store's skills, a lesson learned is not written there,
// and each file refused has one line.
TEST(LinkedSkills, ALinkedSkillsFolderIsNeitherReadNorWritten) {
  platform::TempDir memory{"skills-linked"};
  platform::TempDir outside{"skills-outside"};
  const std::string value = compose_skill_value("chat", "How do I fix X?", "old steps", "", "how", 0, 0);
  // The skill is first written and read back where no link is involved, so an empty recall later
  // can come only from the link.
  ASSERT_TRUE(facts_save(outside.path, {{1, 0, "skill.0.misc.fix_x", "env:critic", "observed", "live", value}}));
  const std::string row = platform::read_file(outside.path + "/facts.tsv").value_or("");
  ASSERT_EQ(collect_skill_records(outside.path).size(), 1u) << "a skill, read where it is no link";
  ASSERT_TRUE(platform::write_file(memory.path + "/policy.tsv", "env:critic\tobserved\n"));
  // memory/skills now points at the outside folder.
  ASSERT_EQ(::symlink(outside.path.c_str(), (memory.path + "/skills").c_str()), 0);
  ::testing::internal::CaptureStdout();
  std::string lines, keys;
  EXPECT_EQ(skills_recall(memory.path, "chat", "How do I fix X?", lines, keys), 0);
  EXPECT_EQ(lines, "");
  (void)skill_learn(memory.path, "chat", "How do I fix X?", "restart the fixer", kFollowUp, "env:critic", "how", keys);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(platform::read_file(outside.path + "/facts.tsv"), row);
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(outside.path, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Neither the learned row nor a copied policy.tsv reaches the outside folder, which still holds
  // only the planted facts.tsv.
  EXPECT_EQ(names, std::vector<std::string>{"facts.tsv"});
  const std::string facts_line = "file refused: " + memory.path + "/skills/facts.tsv: its folder is a link\n";
  EXPECT_NE(log.find(facts_line), std::string::npos) << log;
  // find and rfind meeting at one offset means the refusal was printed once for both the recall
  // and the learn.
  EXPECT_EQ(log.find(facts_line), log.rfind(facts_line)) << "one line: " << log;
}

TEST_F(Learn, NothingToLearnFromWritesNothing) {
  std::string keys, out;
  EXPECT_FALSE(learn("chat", "how do I fix X?", "", "how", keys, out)) << "no lesson";
  // Once the label and the mention are stripped, what remains has no keywords.
  EXPECT_FALSE(learn("chat", "ada: @bob it is what it is", "steps", "how", keys, out)) << "no keywords";
  // Both calls return before any key is appended.
  EXPECT_EQ(keys, "");
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(vesk_testing::commit_messages(dir).empty());
}

}  // namespace
}  // namespace orlem
