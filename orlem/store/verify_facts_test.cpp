/*
 * Tests verify_facts on a persona store under a fresh HOME, seeded with a three-rule policy and
 * four facts. The cases are inputs that must leave stdout, facts.tsv and git history untouched,
 * one promotion checked in all three, a save that fails under a file size limit, and a source
 * holding a line feed.
 */
#include "orlem/store/verify_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/store_test_support.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/file_size_limit.h"
#include "testing/git_history.h"
#include "testing/test_server.h"

namespace orlem {
namespace {

// The persona's store under a fresh HOME, with a policy of its own.
struct PersonaStore : ::testing::Test {
  store_test::FreshHome fresh;
  std::string dir;
  // The policy rates "user:" trusted, "env:critic" observed and "game:" untrusted. "web:page"
  // matches no rule and so counts as untrusted.
  void SetUp() override {
    ASSERT_TRUE(fresh.ready);
    dir = memory_dir("Nevo");
    ASSERT_TRUE(platform::write_file(dir + "/policy.tsv",
                                     "user:\ttrusted\nenv:critic\tobserved\ngame:\tuntrusted\n"));
    // Facts 1 to 3 share the value "!daily claim" and differ only in status, so only fact 1 can be
    // promoted by it. Fact 4 is a second quarantined fact with another value.
    ASSERT_TRUE(facts_save(dir, {
                                    {1, 0, "lesson.a", "self:nevo", "untrusted", "quarantine", "!daily claim"},
                                    {2, 0, "lesson.b", "self:nevo", "untrusted", "live", "!daily claim"},
                                    {3, 0, "lesson.c", "self:nevo", "untrusted", "stale", "!daily claim"},
                                    {4, 0, "lesson.d", "self:nevo", "untrusted", "quarantine", "use !work"},
                                }));
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const Fact& fact : facts_load(dir)) out.push_back(fact.status + " " + fact.trust);
    return out;
  }
};

TEST_F(PersonaStore, TrustedOutputProvesWholeTokensOnly) {
  const std::string before = platform::read_file(dir + "/facts.tsv").value_or("");
  struct Row {
    const char* label;
    const char* source;
    const char* output;
  };
  // None of these may change the store.
  const Row unchanged[] = {
      {"blank output", "user:boss", " \t\n"},
      {"untrusted source", "game:Rockhop", "try !daily claim now"},
      {"source without a rule", "web:page", "try !daily claim now"},
      {"observed source", "env:critic", "try !daily claim now"},
      {"value runs on into a letter", "user:boss", "try !daily claimed now"},
  };
  // In "claimed" the value is followed by 'd', a token byte, so that row proves nothing. A missing
  // .git is how the test sees that nothing was committed.
  for (const Row& row : unchanged) {
    SCOPED_TRACE(row.label);
    ::testing::internal::CaptureStdout();
    verify_facts("Nevo", row.source, row.output);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(platform::read_file(dir + "/facts.tsv").value_or(""), before);
    EXPECT_FALSE(platform::file_exists(dir + "/.git")) << "nothing committed";
  }

  ::testing::internal::CaptureStdout();
  // Matching folds case, so "!DAILY CLAIM" proves fact 1, while fact 4's "use !work" is absent and
  // it stays in quarantine.
  verify_facts("Nevo", "user:boss", "you can try !DAILY CLAIM now");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Nevo memory: 1 quarantined facts proven by user:boss\n");
  EXPECT_EQ(vesk_testing::commit_messages(dir), std::vector<std::string>{"verify by user:boss: 1 promoted"});
  // Live and stale facts are never touched; the other quarantined one is not proven.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"live verified:user:boss", "live untrusted", "stale untrusted",
                                                  "quarantine untrusted"}));
}

// Facts whose promotion could not be saved (a full disk) were not proven:
// no line says so and no commit is made; the failed write has its one line.
TEST_F(PersonaStore, APromotionThatCouldNotBeSavedIsNotReported) {
  const std::string before = platform::read_file(dir + "/facts.tsv").value_or("");
  // Fact 1's status and trust shrink by 6 bytes ("quarantine" to "live") and grow by 9
  // ("untrusted" to "verified:user:boss"). The rewrite is therefore 3 bytes longer and exceeds the
  // one-byte margin.
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(before.size() + 1, [] {
    verify_facts("Nevo", "user:boss", "you can try !daily claim now");
    return std::string();
  });
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.out, "file " + dir + "/facts.tsv: write failed: File too large\n");
  // The file keeps its old bytes, so the failed save left the store as it was.
  EXPECT_EQ(platform::read_file(dir + "/facts.tsv"), before);
  EXPECT_FALSE(platform::file_exists(dir + "/.git"));
}

TEST_F(PersonaStore, ALineFeedInTheSourceStaysOutOfTheLogLine) {
  ::testing::internal::CaptureStdout();
  // The LF becomes a space in the log line through log_safe, while the commit message keeps it
  // raw. Both quarantined facts are proven here, since each SetUp starts from the same four facts.
  verify_facts("Nevo", "user:bo\nss", "use !work and !daily claim");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Nevo memory: 2 quarantined facts proven by user:bo ss\n");
  EXPECT_EQ(vesk_testing::commit_messages(dir), std::vector<std::string>{"verify by user:bo\nss: 2 promoted"});
}

}  // namespace
}  // namespace orlem
