/*
 * Tests source_trust against policy files written into temporary directories. The cases are a
 * hand-made policy probing each matching rule, no policy at all, every hostile file kind from the
 * testing helpers, and the policy shipped in the source tree.
 */
#include "orlem/store/trust_policy.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"

namespace orlem {
namespace {

struct Row {
  const char* label;
  const char* source;
  const char* trust;
};

// Every row is checked against the same store, and its label is attached to any failure.
void expect_rows(const std::string& dir, std::initializer_list<Row> rows) {
  for (const Row& row : rows) EXPECT_EQ(source_trust(dir, row.source), row.trust) << row.label;
}

TEST(SourceTrust, LongestPrefixWins) {
  platform::TempDir dir("trust");
  // Each line probes one rule. "no tab line" is skipped, and "user:" ends its level in space and
  // CR. "self:" appears twice, with the first level keeping its leading blank. "\tobserved" has an
  // empty prefix, and "game:" has an empty level.
  ASSERT_TRUE(platform::write_file(dir.path + "/policy.tsv",
                                   "web:\tobserved\nweb:web_fetch\ttrusted\tignored field\n"
                                   "no tab line\nuser:\ttrusted \r\nself:\t untrusted\nself:\ttrusted\n"
                                   "\tobserved\ngame:\t\n"));
  expect_rows(dir.path, {
                            {"longer prefix", "web:web_fetch", "trusted"},
                            {"shorter prefix", "web:web_search", "observed"},
                            {"shorter than both prefixes", "web", "untrusted"},
                            {"trailing space and CR trimmed", "user:kestel", "trusted"},
                            {"first of equal rules, leading space kept", "self:nevo", " untrusted"},
                            {"empty prefix never matches", "other:x", "untrusted"},
                            {"empty trust", "game:dice", ""},
                            {"prefix compared with case", "WEB:web_fetch", "untrusted"},
                        });
}

TEST(SourceTrust, MissingPolicyTrustsNothing) {
  platform::TempDir dir("trust");
  EXPECT_EQ(source_trust(dir.path, "user:kestel"), "untrusted");
}

TEST(SourceTrust, AHostilePolicyFileTrustsNothingAndSaysSoOnce) {
  platform::TempDir dir("trust");
  // Each hostile kind gets its own store directory named after it, so planted files cannot affect
  // another kind's case.
  for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string store = dir.path + "/" + vesk_testing::hostile_name(kind);
    ASSERT_TRUE(vesk_testing::plant_hostile(store + "/policy.tsv", kind, kMaxPolicyBytes));
    // Both calls run under one capture, and the expected output is the single refused_line. So two
    // reads of the same refused file must print the refusal only once between them.
    testing::internal::CaptureStdout();
    EXPECT_EQ(source_trust(store, "user:kestel"), "untrusted");
    EXPECT_EQ(source_trust(store, "user:kestel"), "untrusted");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), vesk_testing::refused_line(store + "/policy.tsv", kind, kMaxPolicyBytes));
  }
}

// The policy shipped for new stores keeps everything the model or outsiders can
// steer in quarantine.
TEST(SourceTrust, ShippedPolicy) {
  platform::TempDir dir("trust");
  // The shipped file is copied into a fresh store so that source_trust reads it the way it would
  // for a new store.
  const std::optional<std::string> shipped = platform::read_file(std::string(VESK_SOURCE_DIR) + "/zorlan/orlem/policy.tsv");
  ASSERT_TRUE(shipped);
  ASSERT_TRUE(platform::write_file(dir.path + "/policy.tsv", *shipped));
  expect_rows(dir.path, {
                            {"owner", "user:kestel", "trusted"},
                            {"critic", "env:critic", "observed"},
                            {"own lessons", "self:nevo", "untrusted"},
                            {"web", "web:web_fetch", "untrusted"},
                            {"tools", "tool:calc", "untrusted"},
                            {"games", "game:dicebot", "untrusted"},
                            {"unknown", "env:other", "untrusted"},
                        });
}

}  // namespace
}  // namespace orlem
