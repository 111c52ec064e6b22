/*
 * Tests the skill_playbook tool through run_tool, each test under a PlanningHome for the persona
 * "Kestel". A TempDir base is a scratch base: playbooks go to "<base>/playbooks" and the memory
 * store is left alone. A base outside /tmp/ puts saves in the persona's store, where each save
 * becomes a commit. The cases cover slug cleaning and length limits, search scoring and ties,
 * listing, planted files, a blocked folder and a read-only store.
 */
#include "tools/skill_playbook.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"
#include "tools/planning_test_support.h"
#include "tools/run_tool.h"

namespace tools {
namespace {

using planning_test::PlanningHome;

// The text after the slug line is 43 bytes, the count that the save answer reports.
const std::string kSelftestSave = "save:selftest_pb\n# Selftest Playbook\n1. Verify with zrc_run.";
const std::string kSelftestText = "# Selftest Playbook\n1. Verify with zrc_run.";

// Returns only what the tool appended for this one call.
std::string play(const std::string& base, const std::string& argument) {
  std::string out;
  run_tool("skill_playbook", argument, "", base, out);
  return out;
}

TEST(SkillPlaybook, SaveSearchAndListUnderAScratchBase) {
  PlanningHome persona("Kestel");
  platform::TempDir base("pbbase");
  ASSERT_EQ(play(base.path, kSelftestSave), "ok: saved playbook 'selftest_pb' (43 bytes).");
  EXPECT_EQ(platform::read_file(base.path + "/playbooks/selftest_pb.md"), kSelftestText + "\n");
  EXPECT_EQ(play(base.path, "search:Selftest zrc_run"), "PLAYBOOK [selftest_pb]:\n" + kSelftestText);
  EXPECT_EQ(play(base.path, "  Search:  Selftest"), "PLAYBOOK [selftest_pb]:\n" + kSelftestText);
  // "verify" matches the text despite its case, though not the name.
  EXPECT_EQ(play(base.path, "verify"), "PLAYBOOK [selftest_pb]:\n" + kSelftestText);
  for (const char* list : {"", "list", "LIST", " List \n"})
    EXPECT_EQ(play(base.path, list), "SAVED PROCEDURAL SKILL PLAYBOOKS:\n- selftest_pb\n") << list;
  // The scratch base keeps everything: the memory store is never touched.
  EXPECT_FALSE(platform::is_directory(persona.store("kestel")));
}

TEST(SkillPlaybook, SlugsAndLengths) {
  PlanningHome persona("Kestel");
  platform::TempDir base("pbbase");
  // Exactly the 12-byte minimum length of a playbook text.
  const std::string text12 = "# T\n12345678";
  const struct {
    std::string argument;
    std::string answer;
  } rows[] = {
      {"save:Deploy Steps\n" + text12, "ok: saved playbook 'deploy_steps' (12 bytes)."},
      {"Save:my--slug\n" + text12, "ok: saved playbook 'my_slug' (12 bytes)."},
      {"save:-ab-\n" + text12, "ok: saved playbook 'ab' (12 bytes)."},
      {"save:__x\n" + text12, "ok: saved playbook '__x' (12 bytes)."},
      {"save:  Tab\there!\n" + text12, "ok: saved playbook 'tabhere' (12 bytes)."},
      {"save:-x-\n" + text12, "skill_playbook error: invalid slug or playbook length."},
      {"save:\xC3\xA9\xC3\xA8\n" + text12, "skill_playbook error: invalid slug or playbook length."},
      {"save:" + std::string(50, 'a') + "bc\n" + text12,
       "ok: saved playbook '" + std::string(48, 'a') + "' (12 bytes)."},
      {"save:short\n" + std::string(11, 't'), "skill_playbook error: invalid slug or playbook length."},
      {"save:short\n  " + std::string(12000, 't') + "  ", "ok: saved playbook 'short' (12000 bytes)."},
      {"save:short\n" + std::string(12001, 't'), "skill_playbook error: invalid slug or playbook length."},
      {"save:no line feed", "skill_playbook error: use 'save:slug\\n# Title\\nSteps...'."},
      {"save:\nslug line empty " + text12, "skill_playbook error: use 'save:slug\\n# Title\\nSteps...'."},
      // Only the two spellings save; these search for their words.
      {"SAVE:qq\nzzzz yyyy", "No matching playbook found."},
      {"SEARCH:x", "No matching playbook found."},
      {"search: ci", "No matching playbook found."},
  };
  // All rows share one base, so their saves build up. The last rows search them, and their words
  // match no saved name or text.
  for (const auto& row : rows) EXPECT_EQ(play(base.path, row.argument), row.answer) << row.argument.substr(0, 40);
  // The surrounding blanks were trimmed before saving, and one line feed was added.
  EXPECT_EQ(platform::read_file(base.path + "/playbooks/short.md"), std::string(12000, 't') + "\n");
}

TEST(SkillPlaybook, SearchScoresAndTies) {
  PlanningHome persona("Kestel");
  platform::TempDir base("pbbase");
  ASSERT_TRUE(platform::make_dirs(base.path + "/playbooks"));
  const auto put = [&](const std::string& name, const std::string& text) {
    ASSERT_TRUE(platform::write_file(base.path + "/playbooks/" + name, text));
  };
  put("beta_deploy.md", "  Redeployment of the web tier.\n");
  put("alpha_deploy.md", "steps to deploy the API\n");
  put("gamma.md", "the zrc build with ffi and web\n");
  // Not a ".md" name, so it is never scored, whatever its text holds.
  put("notes.txt", "deploy deploy deploy");
  // For "deploy tier", beta_deploy scores 4 + 1 + 1 = 6 against alpha_deploy's 5. For "ffi build",
  // "ffi" has 3 bytes and so counts only against names, where it misses; "build" gives gamma its
  // 1.
  const struct {
    const char* keywords;
    std::string answer;
  } rows[] = {
      // 4 for the name and 1 for the text each ("Redeployment" holds "deploy"):
      // the two deploy playbooks tie, the first name wins.
      {"search:deploy", "PLAYBOOK [alpha_deploy]:\nsteps to deploy the API"},
      {"search:deploy tier", "PLAYBOOK [beta_deploy]:\nRedeployment of the web tier."},
      {"search:web", "No matching playbook found."},   // 3 bytes: names only
      {"search:ffi build", "PLAYBOOK [gamma]:\nthe zrc build with ffi and web"},
      {"search:", "No matching playbook found."},
  };
  for (const auto& row : rows) EXPECT_EQ(play(base.path, row.keywords), row.answer) << row.keywords;
  EXPECT_EQ(play(base.path, "list"), "SAVED PROCEDURAL SKILL PLAYBOOKS:\n- alpha_deploy\n- beta_deploy\n- gamma\n");

  // A fresh base gets an empty playbooks folder from playbooks_dir, so listing and searching find
  // nothing.
  platform::TempDir other("pbbase");
  EXPECT_EQ(play(other.path, "list"), "(no skill playbooks saved yet)");
  EXPECT_EQ(play(other.path, "search:deploy"), "No matching playbook found.");
  ASSERT_TRUE(platform::write_file(other.path + "/playbooks/notes.txt", "x"));
  EXPECT_EQ(play(other.path, "list"), "SAVED PROCEDURAL SKILL PLAYBOOKS:\n");

  // A long playbook is answered with its first 1777 bytes, whole characters only.
  put("long_one.md", std::string(1776, 'l') + "\xC3\xA9 end");
  // The name hit scores 4. The 1776 bytes plus a two-byte character would reach 1778, so the cut
  // stops before that character.
  EXPECT_EQ(play(base.path, "search:long_one"), "PLAYBOOK [long_one]:\n" + std::string(1776, 'l'));
}

// A playbook file that another program left as a link, a FIFO or a folder
// is never shown; the others still are.
TEST(SkillPlaybook, APlantedPlaybookIsNeverShown) {
  using vesk_testing::Hostile;
  PlanningHome persona("Kestel");
  for (Hostile kind : vesk_testing::kEveryPlanted) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    platform::TempDir base("pbbase");
    const std::string planted = base.path + "/playbooks/deploy_secret.md";
    ASSERT_TRUE(vesk_testing::plant_hostile(planted, kind, 0));
    ASSERT_TRUE(platform::write_file(base.path + "/playbooks/deploy.md", "deploy the usual way\n"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(play(base.path, "search:deploy secret outside never"), "PLAYBOOK [deploy]:\ndeploy the usual way");
    // Exactly one refusal line is logged for the planted name, while "deploy.md" still wins the
    // search.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file refused: " + planted + ": not a regular file\n");
    EXPECT_TRUE(vesk_testing::still_hostile(planted, kind, 0));
  }
}

TEST(SkillPlaybook, PlaybooksFolderThatCannotBeMade) {
  PlanningHome persona("Kestel");
  platform::TempDir base("pbbase");
  // A plain file named "playbooks" blocks the folder, so listing fails and the write fails too.
  ASSERT_TRUE(platform::write_file(base.path + "/playbooks", "a file in the way"));
  EXPECT_EQ(play(base.path, "list"), "(no skill playbooks saved yet)");
  EXPECT_EQ(play(base.path, "search:x"), "(no playbooks)");
  EXPECT_EQ(play(base.path, kSelftestSave), "skill_playbook error: write failed.");
}

// "/srv/texel-corpus" is not a scratch base, so the save lands in Kestel's store and is committed.
TEST(SkillPlaybook, SavesInTheMemoryStoreBecomeCommits) {
  PlanningHome persona("Kestel");
  const std::string store = persona.store("kestel");
  const std::string texel = "/srv/texel-corpus";  // any base outside /tmp/
  EXPECT_EQ(play(texel, kSelftestSave), "ok: saved playbook 'selftest_pb' (43 bytes).");
  EXPECT_EQ(platform::read_file(store + "/playbooks/selftest_pb.md"), kSelftestText + "\n");
  EXPECT_EQ(planning_test::commit_subjects(store), "playbook: selftest_pb\n");

  // A persona of its own keeps a store of its own; an empty one is Kestel's.
  base::set_shared_bot_name("Nevo");
  EXPECT_EQ(play(texel, "save:other\n# Other playbook"), "ok: saved playbook 'other' (16 bytes).");
  EXPECT_TRUE(platform::read_file(persona.store("nevo") + "/playbooks/other.md").has_value());
  base::set_shared_bot_name("");
  EXPECT_EQ(play(texel, "save:third\n# Third playbook"), "ok: saved playbook 'third' (16 bytes).");
  // Newest commit first; the empty name wrote to Kestel's store.
  EXPECT_EQ(planning_test::commit_subjects(store), "playbook: third\nplaybook: selftest_pb\n");
}

TEST(SkillPlaybook, ReadOnlyStoreKeepsTheOldPlaybook) {
  PlanningHome persona("Kestel");
  const std::string store = persona.store("kestel");
  const std::string texel = "/srv/texel-corpus";
  ASSERT_EQ(play(texel, kSelftestSave), "ok: saved playbook 'selftest_pb' (43 bytes).");
  {
    planning_test::FrozenDir frozen(store + "/playbooks");
    // Skipped where the folder stays writable even after freezing.
    if (!frozen.frozen) GTEST_SKIP() << "this file system cannot make a folder read-only for root";
    // Replacing and creating both fail while the folder is frozen. The old file and search still
    // work, and no commit is added.
    EXPECT_EQ(play(texel, "save:selftest_pb\n# Replaced text of it"), "skill_playbook error: write failed.");
    EXPECT_EQ(play(texel, "save:fresh_one\n# A new playbook"), "skill_playbook error: write failed.");
    EXPECT_EQ(platform::read_file(store + "/playbooks/selftest_pb.md"), kSelftestText + "\n");
    EXPECT_EQ(play(texel, "search:selftest"), "PLAYBOOK [selftest_pb]:\n" + kSelftestText);
  }
  EXPECT_EQ(planning_test::commit_subjects(store), "playbook: selftest_pb\n");
}

}  // namespace
}  // namespace tools
