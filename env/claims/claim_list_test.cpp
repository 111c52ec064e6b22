/*
 * Tests reading claims from a real temporary claims.tsv and listing them into a prompt. Loaded
 * copies each claim's spans out into strings so that whole lists compare in one EXPECT_EQ, and its
 * stream operator prints a failing claim with its fields split by bars.
 */
#include "env/claims/claim_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/temp.h"

namespace env {
namespace {

struct Loaded {
  std::string idea, test;
  ClaimStatus status;
  int64_t supported, contradicted, updated;
  bool operator==(const Loaded&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Loaded& c) {
  return os << c.idea << "|" << c.test << "|" << static_cast<int64_t>(c.status) << "|" << c.supported << "|"
            << c.contradicted << "|" << c.updated;
}

TEST(ClaimsFile, ReadsSixFieldLinesOnly) {
  platform::TempDir dir("claims");
  // The file mixes escaped tab, newline and backslash, a blank line, lines of five and seven
  // fields, signed counts, an uppercase status, counts that do not parse (a letter, twenty digits
  // past 64 bits, a decimal) and a last line without LF.
  ASSERT_TRUE(platform::write_file(dir.path + "/claims.tsv",
                                   "tab\\there and a\\nline\\\\\ttest\\\\x\topen\t1\t0\t5\n"
                                   "\n"
                                   "too few\tfields\topen\t1\t0\n"
                                   "too\tmany\tfields\topen\t1\t0\t5\n"
                                   "proof\tt\tproven\t+3\t-1\t-7\n"
                                   "gone\tt\tretired\t0\t2\t9\n"
                                   "odd status\tt\tPROVEN\tx1\t99999999999999999999\t1.5\n"
                                   "last line\twithout LF\topen\t0\t0\t0"));
  ClaimList list;
  EXPECT_TRUE(claims_file(dir.path, list));
  std::vector<Loaded> loaded;
  for (const Claim& claim : list.claims) {
    EXPECT_FALSE(claim.answered || claim.dropped);
    loaded.push_back({std::string(list.idea(claim)), std::string(list.test(claim)), claim.status, claim.supported,
                      claim.contradicted, claim.updated});
  }
  // Only the five six-field lines survive. The "PROVEN" row reads as open with every count 0, and
  // "+3", "-1" and "-7" keep their signs.
  const std::vector<Loaded> expected = {
      {"tab\there and a\nline\\", "test\\x", ClaimStatus::open, 1, 0, 5},
      {"proof", "t", ClaimStatus::proven, 3, -1, -7},
      {"gone", "t", ClaimStatus::retired, 0, 2, 9},
      {"odd status", "t", ClaimStatus::open, 0, 0, 0},
      {"last line", "without LF", ClaimStatus::open, 0, 0, 0},
  };
  EXPECT_EQ(loaded, expected);

  ClaimList none;
  // A folder holding no claims.tsv and an empty game folder both give true and add no claim.
  EXPECT_TRUE(claims_file(dir.path + "/nothing", none));
  EXPECT_TRUE(claims_file("", none));
  EXPECT_TRUE(none.claims.empty());
}

TEST(ClaimLines, NewestFirstAtMostSeven) {
  ClaimList list;
  // Nine proven claims come before one open and one retired, so only "proven 9" down to "proven 3"
  // fit into the seven listed.
  for (int i = 1; i <= 9; ++i) list.add("proven " + std::to_string(i), "t" + std::to_string(i)).status = ClaimStatus::proven;
  list.add("open idea", "send !x, watch coins");
  list.add("retired idea", "t").status = ClaimStatus::retired;

  std::string prompt = "P";
  EXPECT_EQ(claim_lines(list, ClaimStatus::proven, "PROVEN:", false, prompt), 7);
  EXPECT_EQ(prompt, "P\nPROVEN:\n- proven 9\n- proven 8\n- proven 7\n- proven 6\n- proven 5\n- proven 4\n- proven 3\n");

  prompt = "P";
  EXPECT_EQ(claim_lines(list, ClaimStatus::open, "OPEN:", true, prompt), 1);
  EXPECT_EQ(prompt, "P\nOPEN:\n- open idea (test: send !x, watch coins)\n");

  ClaimList only_retired;
  only_retired.add("retired idea", "t").status = ClaimStatus::retired;
  prompt = "P";
  // Neither call writes anything, the retired one by its early return and the open one because no
  // claim is open, so the prompt stays "P".
  EXPECT_EQ(claim_lines(only_retired, ClaimStatus::retired, "RETIRED:", true, prompt), 0);
  EXPECT_EQ(claim_lines(only_retired, ClaimStatus::open, "OPEN:", true, prompt), 0);
  EXPECT_EQ(prompt, "P");
}

}  // namespace
}  // namespace env
