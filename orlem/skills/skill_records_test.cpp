/*
 * Checks the skill record layer: how compose_skill_value cuts and cleans its fields, which rows
 * collect_skill_records turns into skills and in what order, when its kept result is read again,
 * and how skills_dir prepares the skills folder. Rows are written straight into the skills store
 * through the SkillStore fixture, so each test controls ids, statuses and raw values.
 */
#include "orlem/skills/skill_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orlem/skills/skills_test_support.h"
#include "orlem/sphere/sphere_test_support.h"
#include "platform/files.h"
#include "testing/settled_file.h"

namespace orlem {
namespace {

using skills_test::SkillStore;

TEST(ComposeSkillValue, CutsFieldsAndKeepsSeparatorsOut) {
  // Tabs, LF and CR inside a field each become one blank, and nothing is trimmed: the trailing CR
  // of the lesson leaves "step 2 ". Counts are written in decimal, signs included.
  EXPECT_EQ(compose_skill_value("chat", "a\tb", "step 1\nstep 2\r", "w", "how", 2, -1),
            "chat\ta b\tstep 1 step 2 \tw\thow\t2\t-1");
  // Each free-text field has its own cap: asked keeps 200 of 201 bytes, lesson 400 of 401 and
  // went_wrong 240 of 241.
  const std::string value =
      compose_skill_value("ctx", std::string(201, 'a'), std::string(401, 'l'), std::string(241, 'w'), "pitfall", 0, 0);
  EXPECT_EQ(value, "ctx\t" + std::string(200, 'a') + "\t" + std::string(400, 'l') + "\t" + std::string(240, 'w') +
                       "\tpitfall\t0\t0");
}

TEST_F(SkillStore, TheNewestLiveRowOfAKeyDecides) {
  // put numbers rows from 1, so these two rows of "old" get ids 1 and 2, and id 2 (wins 4, losses
  // 1) is the one that decides.
  put("skill.0.misc.old", compose_skill_value("chat", "first", "l1", "", "how", 1, 0));
  put("skill.0.misc.old", compose_skill_value("chat", "second", "l2", "", "how", 4, 1));
  put("skill.0.misc.gone", compose_skill_value("chat", "live once", "l", "", "how", 0, 0));
  // Once this newest "gone" row is marked retired, the key disappears entirely: its older live row
  // at id 3 does not come back.
  put("skill.0.misc.gone", compose_skill_value("chat", "retired now", "l", "", "how", 0, 3));
  std::vector<Fact> facts = rows();
  facts.back().status = "retired";
  ASSERT_TRUE(facts_save(dir, facts));
  // A four-field value is still read, as kind "how"; the third key segment ("tea") becomes the
  // topic word.
  put("skill.7.tea.four", "chat\tbrew tea\tsteep\tnothing");
  // A key with only two segments has an empty topic word, and counts that are not numbers ("many",
  // "-") read as 0.
  put("skill.x", "chat\tshort key\tl\t\thow\tmany\t-");
  // A five-field value is not read as a skill.
  put("skill.0.misc.five", "a\tb\tc\td\te");
  // Keys outside "skill." are skipped even when their value is well formed.
  put("notes.a.b", compose_skill_value("chat", "not a skill", "l", "", "how", 0, 0));

  const std::vector<Skill> skills = collect_skill_records(dir);
  // Skills come back with the newest row first: skill.x (row 6), tea.four (row 5), then old (row
  // 2).
  ASSERT_EQ(skills.size(), 3u);
  EXPECT_EQ(skills[0].key, "skill.x");
  EXPECT_EQ(skills[0].topic_word, "");
  EXPECT_EQ(skills[0].wins, 0) << "unreadable counts are 0";
  EXPECT_EQ(skills[0].losses, 0);
  EXPECT_EQ(skills[1].key, "skill.7.tea.four");
  EXPECT_EQ(skills[1].kind, "how");
  EXPECT_EQ(skills[1].topic_word, "tea");
  EXPECT_EQ(skills[1].went_wrong, "nothing");
  EXPECT_EQ(skills[2].asked, "second");
  EXPECT_EQ(skills[2].fact_id, "2");
  EXPECT_EQ(skills[2].wins, 4);
  EXPECT_EQ(skills[2].losses, 1);
  ASSERT_EQ(skills[2].keywords.size(), 1u);
  EXPECT_EQ(skills[2].keywords[0].word, "second");
}

// Skills read for an earlier call are kept while the store's file stays as it
// was and the sphere is the same: a new row, or another sphere, counts at once.
TEST_F(SkillStore, KeptSkillsFollowTheFileAndTheSphere) {
  // Two specs that give "tea" and "brew" opposite nodes, so the node read back shows which sphere
  // was in force when the skills were read.
  const sphere_test::SphereSpec tea_first{{{"tea", 0}, {"brew", 1}}, {1, 0, 0, 0, 1, 0}, {0, 1}, {}, {}};
  const sphere_test::SphereSpec tea_second{{{"tea", 1}, {"brew", 0}}, {1, 0, 0, 0, 1, 0}, {0, 1}, {}, {}};
  // Gives the node of the first keyword of the "tea" skill, or -2 when there is no such skill.
  const auto tea_node = [&] {
    for (const Skill& skill : collect_skill_records(dir)) {
      if (skill.asked == "tea") return skill.keywords.at(0).node;
    }
    return int64_t{-2};
  };
  ASSERT_TRUE(sphere_test::install_spec(tea_first));
  put("skill.0.misc.tea", compose_skill_value("chat", "tea", "steep", "", "how", 0, 0));
  ASSERT_TRUE(vesk_testing::settle_file(dir + "/facts.tsv"));
  EXPECT_EQ(tea_node(), 0);
  // A second call, with neither the file nor the sphere changed, gives the same node.
  EXPECT_EQ(tea_node(), 0);

  ASSERT_TRUE(sphere_test::install_spec(tea_second));
  // Only the sphere changed here, yet the node follows it.
  EXPECT_EQ(tea_node(), 1) << "another sphere";

  put("skill.0.misc.brew", compose_skill_value("chat", "brew", "boil", "", "how", 0, 0));
  ASSERT_TRUE(vesk_testing::settle_file(dir + "/facts.tsv"));
  // Newest first: brew (node 0 under tea_second), then tea (node 1).
  const std::vector<Skill>& skills = collect_skill_records(dir);
  ASSERT_EQ(skills.size(), 2u) << "a new row";
  EXPECT_EQ(skills[0].keywords.at(0).node, 0);
  EXPECT_EQ(skills[1].keywords.at(0).node, 1);
  // Puts the process back to having no sphere, so later tests do not run with this spec.
  sphere_test::install_no_sphere();
}

// skills_dir creates the skills folder even when there is no policy. Once a policy exists it is
// copied into the folder, and later changes to the memory-level policy are not copied again.
TEST(SkillsDir, CopiesThePolicyOnceAndToleratesAMissingOne) {
  platform::TempDir memory{"skills-dir"};
  EXPECT_EQ(skills_dir(memory.path), memory.path + "/skills");
  EXPECT_TRUE(platform::is_directory(memory.path + "/skills"));
  EXPECT_FALSE(platform::file_exists(memory.path + "/skills/policy.tsv"));
  ASSERT_TRUE(platform::write_file(memory.path + "/policy.tsv", "env:critic\tobserved\n"));
  skills_dir(memory.path);
  EXPECT_EQ(platform::read_file(memory.path + "/skills/policy.tsv"), "env:critic\tobserved\n");
  ASSERT_TRUE(platform::write_file(memory.path + "/policy.tsv", "changed\n"));
  skills_dir(memory.path);
  EXPECT_EQ(platform::read_file(memory.path + "/skills/policy.tsv"), "env:critic\tobserved\n");
}

}  // namespace
}  // namespace orlem
