/*
 * Drives tmap_progress_note with scripted moves and checks log lines, tmap.tsv rows and the state
 * left in run_progress. Each play starts a fresh RunProgress in its own directory, so no rows
 * carry over between cases. Each test pins the clock and installs a scripted money reader. Further
 * tests cover the reward clamp, tmap_link_lookup and tmap_link_progress.
 */
#include "env/tmap/run_progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "env/tmap/test_rows.h"
#include "orlem/sphere/concept_sphere.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace env {
namespace {

using test_rows::line;

// Stands in for the game-reply money reader.
double test_money(std::string_view reply) {
  // Returns infinity and NaN for two replies, so that non-finite amounts from the reader can be
  // shown to be ignored.
  if (reply == "You sold a fish for $8.25") return 8.25;
  if (reply == "jackpot") return std::numeric_limits<double>::infinity();
  if (reply == "garbled") return std::numeric_limits<double>::quiet_NaN();
  return 0;
}

struct Move {
  std::string cause, command, changes, reply;
  bool worked = true, gain = false, invest = false;
};

// A worked move with the cause of its "next" row.
Move move(const std::string& command, const std::string& changes = "") {
  // All worked moves share one cause, so their pay rows differ only by command.
  return {"earn|(start)|ok|ready", command, changes, "", true, false, false};
}

// A late reply: no cause, no command, nothing worked.
Move late(const std::string& changes, const std::string& reply = "") { return {"", "", changes, reply, false}; }

std::string pay(const std::string& command, int64_t worked, int64_t missed, int64_t score) {
  return line("pay", "earn|(start)|ok|ready", command, worked, missed, score);
}

// An expected pending line. A command passed here must already be in escaped form.
std::string link(const std::string& command) { return "earn|(start)|ok|ready\t" + command + "\n"; }

class RunProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orlem::sphere_install(orlem::ConceptSphere{});
    platform::set_clock_seam(&test_rows::kPinnedClock);
    tmap_set_money_reader(test_money);
    ASSERT_FALSE(temp.path.empty());
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    tmap_set_money_reader(nullptr);
    run_progress() = RunProgress{};
    current_numbers().clear();
  }

  // Starts a run in its own directory, plays the moves and gives the log.
  std::string play(const std::string& key, const std::vector<Move>& moves) {
    // A counter names each run's directory, so two plays in one test never share a table.
    dir = temp.path + "/" + std::to_string(runs++);
    platform::make_dirs(dir, 0700);
    run_progress() = RunProgress{dir, key, "", 0, 0};
    testing::internal::CaptureStdout();
    for (const Move& m : moves) tmap_progress_note(m.cause, m.command, m.changes, m.reply, m.worked, m.gain, m.invest);
    return testing::internal::GetCapturedStdout();
  }
  std::string content() const { return platform::read_file(dir + "/tmap.tsv").value_or(""); }

  platform::TempDir temp{"tmap"};
  std::string dir;
  int runs = 0;
};

TEST_F(RunProgressTest, PendingLinksArePaidChargedOrGivenUp) {
  // Only hp moves, so the coins delta is 0 and the reader's 8.25 pays the move 8250.
  Move gain_move = move("fish", "hp -2.0");
  gain_move.reply = "You sold a fish for $8.25";
  gain_move.gain = true;
  // Same reply without the gain flag: the reader is not asked, and the move stays pending with
  // stalled 1.
  Move no_gain_flag = gain_move;
  no_gain_flag.gain = false;
  // coins -5.0 with invest: no charge and stalled reset to 0, but the link stays pending.
  Move invest_move = move("buy rod", "coins -5.0");
  invest_move.invest = true;

  // Traced: gamble is charged -5000 for coins -5.0, then work brings +2.0 and both links are paid
  // 2000, so gamble's row ends at worked 1, missed 1, score -3250. Seven moves without change give
  // up all seven links at score 0, and stalled stays 7. Seven sends of one move make one link but
  // still count 7 sends.
  struct Case {
    const char* label;
    std::string key;
    std::vector<Move> moves;
    std::string log, rows, pending;
    int64_t sends_since_pay, stalled;
  };
  // Late replies carry no cause, so they add no link and count no send, and their "coins -1.0"
  // charges nothing. A command with a line feed escapes to backslash-n, and one with a backslash
  // gets it doubled, so they stay two links and two rows. With key "+", "sell" resets stalled
  // because its changes are non-empty, and two looks then make it 2.
  const std::vector<Case> cases = {
      {"three worked moves paid at once",
       "+coins",
       {move("work"), move("dig"), move("sell", "coins +12.5")},
       "env map: 3 links moved coins (+12.5) after 3 sends\n",
       pay("work", 1, 0, 12500) + pay("dig", 1, 0, 12500) + pay("sell", 1, 0, 12500),
       "",
       0,
       0},
      {"a smaller debt is progress",
       "-debt",
       {move("repay", "coins -40.0, debt -40.0")},
       "env map: 1 links moved debt (+40.0) after 1 sends\n",
       pay("repay", 1, 0, 40000),
       "",
       0,
       0},
      {"money gained pays when the number did not move",
       "+coins",
       {gain_move},
       "env map: 1 links moved coins (+8.25) after 1 sends\n",
       pay("fish", 1, 0, 8250),
       "",
       0,
       0},
      {"without the gain flag money is not looked for", "+coins", {no_gain_flag}, "", "", link("fish"), 1, 1},
      {"the wrong way is charged and stays pending for a later payout",
       "+coins",
       {move("gamble", "coins -5.0"), move("work", "coins +2.0")},
       "env map: gamble moved coins the wrong way (-5.0)\nenv map: 2 links moved coins (+2.0) after 2 sends\n",
       pay("gamble", 1, 1, -3250) + pay("work", 1, 0, 2000),
       "",
       0,
       0},
      {"an investment is not charged",
       "+coins",
       {move("work"), invest_move},
       "env map: buy rod invested toward goal (no penalty)\n",
       "",
       link("work") + link("buy rod"),
       2,
       0},
      {"seven distinct moves are given up",
       "+coins",
       {move("a"), move("b"), move("c"), move("d"), move("e"), move("f"), move("g")},
       "env map: 7 links did not move coins in 7 sends\n",
       pay("a", 0, 1, 0) + pay("b", 0, 1, 0) + pay("c", 0, 1, 0) + pay("d", 0, 1, 0) + pay("e", 0, 1, 0) +
           pay("f", 0, 1, 0) + pay("g", 0, 1, 0),
       "",
       0,
       7},
      {"one move seven times is one link",
       "+coins",
       std::vector<Move>(7, move("work")),
       "env map: 1 links did not move coins in 7 sends\n",
       pay("work", 0, 1, 0),
       "",
       0,
       7},
      {"a late reply settles but adds no link",
       "+coins",
       {move("work"), late(""), late("coins -1.0"), move("dig"), late("coins +3.0")},
       "env map: 2 links moved coins (+3.0) after 2 sends\n",
       pay("work", 1, 0, 3000) + pay("dig", 1, 0, 3000),
       "",
       0,
       0},
      {"late replies count no sends", "+coins", std::vector<Move>(9, late("hp -1.0")), "", "", "", 0, 0},
      {"a command of two lines stays one link under its own row",
       "+coins",
       {move("dig\ndeep", "coins -1.0"), move("dig\\deep")},
       "env map: dig deep moved coins the wrong way (-1.0)\n",
       line("pay", "earn|(start)|ok|ready", "dig\\ndeep", 0, 1, -1000),
       link("dig\\ndeep") + link("dig\\\\deep"),
       2,
       2},
      {"and is paid under it",
       "+coins",
       {move("dig\ndeep"), move("dig\\deep", "coins +1.0")},
       "env map: 2 links moved coins (+1.0) after 2 sends\n",
       line("pay", "earn|(start)|ok|ready", "dig\\ndeep", 1, 0, 1000) +
           line("pay", "earn|(start)|ok|ready", "dig\\\\deep", 1, 0, 1000),
       "",
       0,
       0},
      {"no progress key: only the stalled count",
       "+",
       {move("work"), move("dig"), move("sell", "hp +1.0"), move("look"), move("look")},
       "",
       "",
       "",
       0,
       2},
      {"no progress key: an investment resets it", "", {move("work"), invest_move}, "", "", "", 0, 0},
  };
  // Unpaid links and both counters stay in run_progress after the last move, so each case checks
  // them too.
  for (const Case& c : cases) {
    EXPECT_EQ(play(c.key, c.moves), c.log) << c.label;
    EXPECT_EQ(content(), c.rows) << c.label;
    EXPECT_EQ(run_progress().pending_links, c.pending) << c.label;
    EXPECT_EQ(run_progress().sends_since_pay, c.sends_since_pay) << c.label;
    EXPECT_EQ(run_progress().stalled, c.stalled) << c.label;
  }
}

// An empty map_dir makes tmap_progress_note return at once: no log, no link, no count.
TEST_F(RunProgressTest, WithoutAKnowledgeDirectoryNothingIsCounted) {
  run_progress() = RunProgress{"", "+coins", "", 0, 0};
  testing::internal::CaptureStdout();
  tmap_progress_note("earn|(start)|ok|ready", "work", "coins +5.0", "", true, false, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(run_progress().pending_links, "");
  EXPECT_EQ(run_progress().stalled, 0);
}

// 1e400, nan and inf do not read as amounts, and the reader's infinity and NaN are refused. So
// none of the five moves pays or logs, and the five sends stay under the give-up count of 7.
TEST_F(RunProgressTest, AmountsFromRepliesNeverPassTheRewardClamp) {
  Move huge_money = move("fish");
  huge_money.reply = "jackpot";
  huge_money.gain = true;
  Move nan_money = move("fish");
  nan_money.reply = "garbled";
  nan_money.gain = true;
  EXPECT_EQ(play("+coins", {move("work", "coins +1e400"), move("work", "coins +nan"), move("work", "coins +inf"),
                            nan_money, huge_money}),
            "");
  EXPECT_EQ(content(), "");
  EXPECT_EQ(run_progress().sends_since_pay, 5);

  // Each 1e20 gives a reward of 1e23, held at 1e15. The two payouts land on one row with worked 2,
  // and the score stays at the limit.
  EXPECT_EQ(play("+coins", {move("work", "coins +1e20"), move("work", "coins +1e20")}),
            "env map: 1 links moved coins (+1e+20) after 1 sends\n"
            "env map: 1 links moved coins (+1e+20) after 1 sends\n");
  EXPECT_EQ(content(), pay("work", 2, 0, 1000000000000000));

  // With "-coins", +1e20 is a wrong-way delta of -1e20, charged at -1e15.
  EXPECT_EQ(play("-coins", {move("work", "coins +1e20")}), "env map: work moved coins the wrong way (-1e+20)\n");
  EXPECT_EQ(content(), pay("work", 0, 1, -1000000000000000));
}

TEST_F(RunProgressTest, LinkLookupReadsTheNamedAmount) {
  struct Case {
    std::string changes, name;
    double value;
  };
  // "coins 5,hp 3" has no ", " separator, so its single item leaves the name "coins 5,hp" and
  // nothing matches. ", coins +1.0, " has empty items around the match. In "coins +abc, coins
  // -2.0" the unreadable first amount gives way to the second.
  const Case cases[] = {
      {"coins +12.5, hp -3.0", "Coins", 12.5},
      {"coins +12.5, hp -3.0", "hp", -3.0},
      {"coins +12.5, hp -3.0", "coin", 0},
      {"silver coins +5.0", "coins", 0},
      {"silver coins +5.0", "silver coins", 5.0},
      {"coins +abc, coins -2.0", "coins", -2.0},
      {"coins 5,hp 3", "coins", 0},
      {", coins +1.0, ", "coins", 1.0},
      {"coins +1e400, coins +nan", "coins", 0},
      {"coins +2.0", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tmap_link_lookup(c.changes, c.name), c.value) << c.changes << " / " << c.name;
}

TEST_F(RunProgressTest, FirstSeenNumbersKeepTheirFirstValue) {
  std::string first;
  current_numbers() = "coins=10\nhp=5\n";
  tmap_link_progress(first);
  // The second pass keeps coins=10 and hp=5 and skips the line without "=" and the empty line. The
  // unterminated "gold $=1" gets its LF.
  current_numbers() = "hp=4\ncoins=25\nno equals\n\ngold $=1";
  tmap_link_progress(first);
  EXPECT_EQ(first, "coins=10\nhp=5\ngold $=1\n");

  // A line with no value does not count as holding the number.
  first = "hp=\n";
  tmap_link_progress(first);
  EXPECT_EQ(first, "hp=\nhp=4\ncoins=25\ngold $=1\n");
}

}  // namespace
}  // namespace env
