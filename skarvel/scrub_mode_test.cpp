// The memory scrub mode of the program itself, on stores of both personas in
// a fresh HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "orlem/store/facts.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/agent_process.h"
#include "testing/file_size_limit.h"
#include "testing/git_history.h"

namespace {

using orlem::Fact;
using vesk_testing::commit_messages;

// Runs the real program in --scrub-orlem mode against temporary HOME, VESK_AI_ROOT and working
// directories, and checks its summary lines and the stores it leaves.
struct ScrubMode : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    // VESK_AI_ROOT gets the expected root seal under vesk/a1 before the program starts.
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
    // Both persona stores and their skills directories exist before any test writes facts.
    for (const char* persona : {"nevo", "kestel"})
      ASSERT_TRUE(platform::make_dirs(store(persona) + "/skills"));
  }
  std::string store(const std::string& persona) const { return home.path + "/.local/share/" + persona + "/orlem"; }
  // The exit status, a line feed, then what the program wrote.
  std::string status_and_output() const {
    // Keeps the runner's PATH when it has one and falls back to /usr/bin:/bin otherwise.
    const char* path = std::getenv("PATH");
    vesk_testing::AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel",
                                   {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.path,
                                    "VESK_AI_ROOT=" + root.path, "NEVO_LAZY_LOAD=1"},
                                   work.path, {"--scrub-orlem"});
    // Waits up to 120 for the program to exit.
    const int status = run.wait_exit(120);
    // The status comes first, then stdout followed by stderr, so a caller can check the status
    // with a prefix.
    return std::to_string(status) + "\n" + run.out + run.err;
  }
  std::string run_scrub() {
    const std::string run = status_and_output();
    // Expects status 0 and returns only the program's output after the first line feed.
    EXPECT_TRUE(run.starts_with("0\n")) << run;
    return run.substr(run.find('\n') + 1);
  }

  platform::TempDir home{"scrub-mode-home"};
  platform::TempDir root{"scrub-mode-root"};
  platform::TempDir work{"scrub-mode-work"};
};

// The summary line of a persona whose scrub dropped nothing.
std::string zeros(const std::string& persona) {
  return "scrub_orlem(" + persona +
         "): personas_fixed=0 facts_dropped=0 skills_dropped=0 tmap_dropped=0 pend_dropped=0 hist_dropped=0\n";
}

// The keys of a store's facts, in the order facts_load returns them.
std::vector<std::string> keys(const std::string& dir) {
  std::vector<std::string> out;
  for (const Fact& fact : orlem::facts_load(dir)) out.push_back(fact.key);
  return out;
}

TEST_F(ScrubMode, ScrubsBothPersonasOnceAndThenFindsNothing) {
  const std::string skill = "chat\tfind a tip\tsearch\t\thow\t0\t0";
  // Two untrusted lessons; the run below expects lesson.a dropped and lesson.b kept.
  ASSERT_TRUE(orlem::facts_save(store("nevo"), {{1, 0, "lesson.a", "self:nevo", "untrusted", "live",
                                                 "The 9B parameter model answers here."},
                                                {2, 0, "lesson.b", "self:nevo", "untrusted", "live",
                                                 "The !daily claim command pays once a day."}}));
  // Both stores get the same two skill rows, yet only Kestel's loses one (skill.1.tip.cheap.find),
  // as the checks below show.
  for (const char* persona : {"nevo", "kestel"}) {
    ASSERT_TRUE(orlem::facts_save(store(persona) + "/skills",
                                  {{1, 0, "skill.1.tip.cheap.find", "env:critic", "observed", "live", skill},
                                   {2, 0, "skill.1.tip.find", "env:critic", "observed", "live", skill}}));
  }
  ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share/nevo/dwel"));
  const std::string hist = home.path + "/.local/share/nevo/dwel/chan_hist.jsonl";
  // Two history lines with the same text under different speakers; only the Nevo line is expected
  // to go.
  ASSERT_TRUE(platform::write_file(hist, "{\"i\":1,\"c\":\"g\",\"l\":\"Nevo: I can't help with that request\"}\n"
                                         "{\"i\":2,\"c\":\"g\",\"l\":\"ada: I can't help with that request\"}\n"));

  // Personas are reported as Kestel, then Nevo, each with its dropped counts.
  EXPECT_EQ(run_scrub(),
            "scrub_orlem(Kestel): personas_fixed=0 facts_dropped=0 skills_dropped=1 tmap_dropped=0 pend_dropped=0 "
            "hist_dropped=0\n"
            "scrub_orlem(Nevo): personas_fixed=0 facts_dropped=1 skills_dropped=0 tmap_dropped=0 pend_dropped=0 "
            "hist_dropped=1\n");
  EXPECT_EQ(keys(store("nevo")), std::vector<std::string>{"lesson.b"});
  EXPECT_EQ(keys(store("nevo") + "/skills"), (std::vector<std::string>{"skill.1.tip.cheap.find", "skill.1.tip.find"}));
  EXPECT_EQ(keys(store("kestel") + "/skills"), std::vector<std::string>{"skill.1.tip.find"});
  EXPECT_EQ(platform::read_file(hist), "{\"i\":2,\"c\":\"g\",\"l\":\"ada: I can't help with that request\"}\n");
  // Each store that changed gets exactly one commit naming the count and kind.
  EXPECT_EQ(commit_messages(store("nevo")), std::vector<std::string>{"scrub 1 poisoned facts"});
  EXPECT_EQ(commit_messages(store("kestel") + "/skills"), std::vector<std::string>{"scrub 1 poisoned skills"});
  // A store with nothing to scrub gets no git repository at all.
  EXPECT_FALSE(platform::file_exists(store("kestel") + "/.git")) << "nothing to commit there";
  EXPECT_FALSE(platform::file_exists(store("nevo") + "/skills/.git"));

  // Inodes are recorded before the second run, because a file rewritten by replacement would show
  // a new inode.
  struct stat facts_before{}, hist_before{};
  ASSERT_EQ(::stat((store("nevo") + "/facts.tsv").c_str(), &facts_before), 0);
  ASSERT_EQ(::stat(hist.c_str(), &hist_before), 0);
  // The second run finds nothing, so both summary lines are all zeros.
  EXPECT_EQ(run_scrub(), zeros("Kestel") + zeros("Nevo"));
  struct stat facts_after{}, hist_after{};
  ASSERT_EQ(::stat((store("nevo") + "/facts.tsv").c_str(), &facts_after), 0);
  ASSERT_EQ(::stat(hist.c_str(), &hist_after), 0);
  EXPECT_EQ(facts_after.st_ino, facts_before.st_ino) << "not rewritten";
  EXPECT_EQ(hist_after.st_ino, hist_before.st_ino) << "not rewritten";
  // The second run adds no commit to either store.
  EXPECT_EQ(commit_messages(store("nevo")).size(), 1u);
  EXPECT_EQ(commit_messages(store("kestel") + "/skills").size(), 1u);
}

// A store that a full disk keeps from being saved keeps its poisoned fact
// live: the scrub drops nothing there, says so, and the run ends with 1.
TEST_F(ScrubMode, AStoreThatCouldNotBeSavedDropsNothingAndTheRunFails) {
  // One lesson the scrub drops, plus 98 it keeps.
  std::vector<Fact> facts = {{1, 0, "lesson.a", "self:nevo", "untrusted", "live", "The 9B parameter model answers here."}};
  for (int64_t id = 2; id < 100; ++id) {
    facts.push_back({id, 0, "lesson.b" + std::to_string(id), "self:nevo", "untrusted", "live",
                     "The !daily claim command pays once a day."});
  }
  ASSERT_TRUE(orlem::facts_save(store("nevo"), facts));
  const std::string facts_path = store("nevo") + "/facts.tsv";
  const std::optional<std::string> before = platform::read_file(facts_path);
  // Over 6000 bytes, so the store cannot be rewritten under the 4096-byte file size limit.
  ASSERT_GT(before->size(), 6000u);

  // Runs the program under a 4096-byte file size limit, which makes the save of the Nevo facts
  // fail.
  const vesk_testing::LimitedRun full =
      vesk_testing::under_file_size_limit(4096, [this] { return status_and_output(); });
  ASSERT_TRUE(full.ended);
  // A failed save makes the whole run end with status 1, while Kestel is still reported with
  // zeros.
  EXPECT_TRUE(full.result.starts_with("1\n")) << full.result;
  EXPECT_NE(full.result.find("scrub_orlem(Nevo): " + facts_path + " could not be saved and is left as it was\n" +
                             zeros("Nevo")),
            std::string::npos)
      << full.result;
  EXPECT_NE(full.result.find(zeros("Kestel")), std::string::npos) << full.result;
  // The facts file is byte for byte as before, and no commit was made.
  EXPECT_EQ(platform::read_file(facts_path), before);
  EXPECT_EQ(commit_messages(store("nevo")), std::vector<std::string>{});

  // With room on the disk the same run drops the fact and ends with 0.
  EXPECT_NE(run_scrub().find("scrub_orlem(Nevo): personas_fixed=0 facts_dropped=1 "), std::string::npos);
  // Without the limit, 99 facts less the one dropped leaves 98.
  EXPECT_EQ(keys(store("nevo")).size(), 98u);
}

}  // namespace
