/*
 * Table-driven gtest cases pin down the observation, scoring, consolidation, merge-free add and
 * cap behaviour of the evidence-row functions. The EvidenceRows fixture sets game_knowledge's
 * game_dir to the test games folder so that archive_rows writes archive.tsv there. Each case
 * removes that file first, then compares it with archived(), which stamps each expected row with
 * kNow and a reason, or with "<missing>" when nothing should have left the table. rules_rows
 * generates rule tables large enough to push past kRulesCap.
 */
#include "env/core/evidence_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "env/core/game_memory_testing.h"

namespace env {
namespace {

using game_memory_testing::GameMemoryTest;
using game_memory_testing::kNow;

// Archive lines begin with this time stamp, and the expected rows rewritten by an observation
// carry 1700000000 as their last time.
const std::string kNowText = std::to_string(kNow);

class EvidenceRows : public GameMemoryTest {
 protected:
  void SetUp() override {
    GameMemoryTest::SetUp();
    // Without a game_dir, archive_rows writes nothing, so the archive checks need it.
    game_knowledge().game_dir = games.path;
  }
  std::string archive() const { return content(games.path + "/archive.tsv"); }
  // Prefixes every LF-terminated row with the stamp and reason. Each row passed in must end in LF.
  static std::string archived(const std::string& reason, const std::string& rows) {
    std::string out;
    std::size_t start = 0;
    while (start < rows.size()) {
      const std::size_t end = rows.find('\n', start);
      out += kNowText + "\t" + reason + "\t" + rows.substr(start, end - start + 1);
      start = end + 1;
    }
    return out;
  }
};

TEST_F(EvidenceRows, ObservationConfirmsContradictsAndDemotes) {
  struct Row {
    const char* label;
    const char* table;
    const char* key;
    std::size_t width;
    bool confirm;
    const char* new_text;
    const char* out;
    bool found;
    const char* demoted;  // the row archived, with its LF
  };
  // Worked cases: 1/0 plus a contradiction is 1/1 and stays. 1/1 plus another is 2 against 1 and
  // is archived as it was. "many"/"none" read as 0/0, so one contradiction archives the row. The
  // "\n\n" case also shows the empty line dropped from out.
  const Row rows[] = {
      {"first contradiction keeps the row", "skip !a\tno reply\t1\t0\t5\t6\n", "skip !a", 1, false, "ignored",
       "skip !a\tno reply\t1\t1\t1700000000\t6\n", true, ""},
      {"second contradiction demotes it", "x\tt\t0\t0\t0\t0\nskip !a\tno reply\t1\t1\t5\t6\n", "skip !a", 1, false, "",
       "x\tt\t0\t0\t0\t0\n", true, "skip !a\tno reply\t1\t1\t5\t6\n"},
      {"confirmation with a new text", "skip !a\tno reply\t1\t0\t5\t6\n", "skip !a", 1, true, "it never answers",
       "skip !a\tit never answers\t2\t0\t1700000000\t6\n", true, ""},
      {"empty new text keeps the text", "skip !a\tno reply\t1\t0\t5\t6\n", "skip !a", 1, true, "",
       "skip !a\tno reply\t2\t0\t1700000000\t6\n", true, ""},
      {"key that only begins a key field", "skip !ab\tt\t1\t0\t5\t6\n\n", "skip !a", 1, true, "",
       "skip !ab\tt\t1\t0\t5\t6\n", false, ""},
      {"key in other letter case", "Skip !a\tt\t1\t0\t5\t6\n", "skip !a", 1, true, "", "Skip !a\tt\t1\t0\t5\t6\n",
       false, ""},
      {"only the first of two rows", "k\ta\t1\t0\t5\t6\nk\tb\t1\t0\t5\t6\n", "k", 1, true, "",
       "k\ta\t2\t0\t1700000000\t6\nk\tb\t1\t0\t5\t6\n", true, ""},
      {"extra fields go, missing ones are empty", "s\tm\tok\teffect\t3\t0\t5\t6\textra\nk\ttext\n", "s\tm\tok", 3, true,
       "", "s\tm\tok\teffect\t4\t0\t1700000000\t6\nk\ttext\n", true, ""},
      {"a short row gets empty fields", "k\ttext\n", "k", 1, true, "", "k\ttext\t1\t0\t1700000000\t\n", true, ""},
      {"words in counts read as 0", "k\tt\tmany\tnone\t5\t6\n", "k", 1, false, "", "", true, "k\tt\tmany\tnone\t5\t6\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    platform::remove_tree(games.path + "/archive.tsv");
    bool found = false;
    // out starts non-empty to show it is replaced, not appended to.
    std::string out = "old";
    demote_contradicted(row.table, found, row.key, row.width, row.confirm, out, row.new_text, kNow);
    EXPECT_EQ(out, row.out);
    EXPECT_EQ(found, row.found);
    const std::string demoted = row.demoted;
    EXPECT_EQ(archive(), demoted.empty() ? "<missing>" : archived("demoted: new evidence contradicts it", demoted));
  }
}

TEST(RuleRowScore, ConfirmationsAgainstContradictions) {
  struct Row {
    const char* row;
    double score;
  };
  // "many" reads as 0, giving (0+1)/(0+1+2) = 1/3. A count past int64 still scores 1.0 within
  // double precision.
  const Row rows[] = {{"h\tt", 0.5},
                      {"h\tt\t1\t0", 2.0 / 3},
                      {"h\tt\t1\t1", 0.5},
                      {"h\tt\t2\t0", 0.75},
                      {"h\tt\tmany\t1", 1.0 / 3},
                      {"h\tt\t99999999999999999999999\t0", 1.0}};
  for (const Row& row : rows) EXPECT_DOUBLE_EQ(rule_row_score(row.row, 1), row.score) << row.row;
}

TEST_F(EvidenceRows, ConsolidationFoldsIntoAnySituationRows) {
  // !mine folds 2/1, 1/0 and 4/0 into 7/1, with last max 300, made max 30, and the text of the
  // last row folded. !fish folds "Any" and " any" into 2/1, 60 and 50. Only the exact "any" row
  // escapes the archive.
  const std::string table =
      "cave\t!mine\tok\t+1 ore\t2\t1\t100\t10\n"
      "\n"
      "any\t!mine\tok\t+2 ore\t1\t0\t300\t5\n"
      "Any\t!fish\tnone\t\t1\t0\t50\t50\n"
      "forest\t!mine\tok\t+3 ore\t4\t0\t200\t30\n"
      " any\t!fish\tnone\tnothing\t1\t1\t60\t40\n";
  std::string out;
  consolidate_any(table, 3, out);
  EXPECT_EQ(out,
            "any\t!mine\tok\t+3 ore\t7\t1\t300\t30\n"
            "any\t!fish\tnone\tnothing\t2\t1\t60\t50\n");
  EXPECT_EQ(archive(), archived("consolidated into an any-situation record",
                                "cave\t!mine\tok\t+1 ore\t2\t1\t100\t10\n"
                                "Any\t!fish\tnone\t\t1\t0\t50\t50\n"
                                "forest\t!mine\tok\t+3 ore\t4\t0\t200\t30\n"
                                " any\t!fish\tnone\tnothing\t1\t1\t60\t40\n"));

  bool found = false;
  // 2/1 plus 3/2 gives 5/3. Last stays 60, since 60 > 10, and made becomes 90.
  env_record_add(out, found, "any\t!fish\tnone", out, "still nothing", 3, 3, 2, 10, 90);
  EXPECT_TRUE(found);
  EXPECT_EQ(out,
            "any\t!mine\tok\t+3 ore\t7\t1\t300\t30\n"
            "any\t!fish\tnone\tstill nothing\t5\t3\t60\t90\n");
}

// Rules <prefix><i> for i in [from, to), last time last_base + i.
std::string rules_rows(const std::string& prefix, int from, int to, int seen, int against, int last_base) {
  std::string rows;
  for (int i = from; i < to; ++i) {
    rows += prefix + std::to_string(i) + "\tt\t" + std::to_string(seen) + "\t" + std::to_string(against) + "\t" +
            std::to_string(last_base + i) + "\t1\n";
  }
  return rows;
}

TEST_F(EvidenceRows, CapArchivesOnlyWhatTheCapNeeds) {
  struct Row {
    const char* label;
    std::string table;
    std::string kept;
    std::string demoted;
  };
  // 77 rows equal kRulesCap, so the first case returns before anything is ranked.
  const std::string seventy_seven = rules_rows("r", 0, 77, 1, 0, 500);
  // Of equal evidence the oldest last time leaves first, then the earlier row.
  const std::string oldest = "old\tt\t1\t0\t400\t1\n";
  const std::string tie_a = "tie a\tt\t5\t4\t100\t1\n";
  const std::string tie_b = "tie b\tt\t3\t2\t100\t1\n";
  // tie_a (5-4) and tie_b (3-2) both have evidence 1 and last 100, older than every r row. tie_b
  // comes first in the table, so it leaves. In the last case, 80 rows less 77 leaves 3: the weak
  // rows w0 to w2 have the oldest last times.
  const Row rows[] = {
      {"77 rows are within the cap", seventy_seven, seventy_seven, ""},
      {"78 equal rows keep 77", seventy_seven + oldest, seventy_seven, oldest},
      {"ties on last time go in table order", rules_rows("r", 0, 76, 1, 0, 500) + tie_b + tie_a,
       rules_rows("r", 0, 76, 1, 0, 500) + tie_a, tie_b},
      {"70 strong and 10 weak rows lose the 3 oldest weak ones",
       rules_rows("s", 0, 70, 3, 0, 500) + rules_rows("w", 0, 10, 2, 1, 10),
       rules_rows("s", 0, 70, 3, 0, 500) + rules_rows("w", 3, 10, 2, 1, 10), rules_rows("w", 0, 3, 2, 1, 10)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    platform::remove_tree(games.path + "/archive.tsv");
    std::string table = row.table;
    // Key width 1, so the cap never consolidates these rule tables.
    cap_by_evidence(table, 1, kRulesCap);
    EXPECT_EQ(table, row.kept);
    EXPECT_EQ(archive(), row.demoted.empty() ? "<missing>"
                                             : archived("demoted: memory full and it had the least evidence", row.demoted));
  }
}

TEST_F(EvidenceRows, LessonsPastTheCapAreFoldedBeforeAnyIsDemoted) {
  std::string table;
  std::string folded;
  // 378 rows exceed 377 but fold into 189 rows of 2/0 with last and made 20. That fits, so every
  // row is archived as consolidated and none as demoted.
  for (int move = 0; move < 189; ++move) {
    const std::string name = "!m" + std::to_string(move);
    table += "here\t" + name + "\tok\te\t1\t0\t10\t10\n";
    table += "there\t" + name + "\tok\te\t1\t0\t20\t20\n";
    folded += "any\t" + name + "\tok\te\t2\t0\t20\t20\n";
  }
  std::string lessons = table;
  cap_by_evidence(lessons, kLessonKeyWidth, kLessonsCap);
  EXPECT_EQ(lessons, folded);
  EXPECT_EQ(archive(), archived("consolidated into an any-situation record", table));

  // 378 distinct moves fold into 378 rows, so the weakest one is demoted too.
  platform::remove_tree(games.path + "/archive.tsv");
  // All rows are already "any", so folding archives nothing and leaves 378 rows. !weak's evidence
  // of 0 is the lowest, so it alone is demoted.
  std::string wide = "any\t!weak\tok\te\t1\t1\t10\t10\n";
  for (int move = 0; move < 377; ++move) wide += "any\t!m" + std::to_string(move) + "\tok\te\t1\t0\t20\t20\n";
  std::string capped = wide;
  cap_by_evidence(capped, kLessonKeyWidth, kLessonsCap);
  // Expected is the table without its first row, the !weak one.
  EXPECT_EQ(capped, wide.substr(wide.find('\n') + 1));
  EXPECT_EQ(archive(), archived("demoted: memory full and it had the least evidence", "any\t!weak\tok\te\t1\t1\t10\t10\n"));
}

}  // namespace
}  // namespace env
