/*
 * Tests the RUN FACTS text and the two moved checks. The fixture writes sent and refused steps
 * into its own log, and each test sets the shared current_numbers() by hand.
 */
#include "env/core/run_facts.h"

#include <gtest/gtest.h>

#include <string>

#include "env/tmap/run_progress.h"

namespace env {
namespace {

class RunFacts : public ::testing::Test {
 protected:
  // current_numbers() is shared state across tests, so it is emptied after each one.
  void TearDown() override { current_numbers().clear(); }
  // Every send is logged as sent with reply "r" and outcome "ok".
  void send(const char* command, const std::string& note = "") { env_log_action(log, command, "r", true, "ok", note); }
  // A refusal is logged as unsent, so run_facts_block ignores it.
  void refuse(const char* command) { env_log_action(log, command, "(not sent: x)", false, "", ""); }
  std::string facts(const std::string& first_seen = "") {
    std::string out;
    run_facts_block(log, first_seen, out);
    return out;
  }
  ActionLog log;
};

TEST_F(RunFacts, NothingBeforeTheFirstSend) {
  refuse("!work");
  EXPECT_EQ(facts(), "");
}

// Four sends (the refused !rob is not counted). "!WORK" joins the "!work" group, but the group
// counts only the two exact "!work" sends, so "coins +3" is left out.
TEST_F(RunFacts, CommandsAreGroupedWithoutCaseAndCountedExactly) {
  send("!work", "coins +5");
  refuse("!rob");
  send("!work");
  send("!WORK", "coins +3");
  send("!fish", "fish +1");
  current_numbers() = "coins=18\nhp=10\nfish=1\n";
  EXPECT_EQ(facts("coins=10\nhp=10\nfish=0\n"),
            "- you sent 4 commands so far (by command, with each change one of its sends made to your numbers): "
            "!work x2 [coins +5], !fish [fish +1]\n"
            "- your numbers that changed this run (start -> now): coins 10 -> 18; fish 0 -> 1\n"
            "- still the same as when you first saw them: hp 10\n");
}

TEST_F(RunFacts, NumbersThatNeverMovedAndValuesThatReadTheSame) {
  send("!bal");
  // a reads 10.0 against a first-seen 10, so it sits among the unchanged numbers, spelled as it is
  // now. The expected list stops after g and leaves h out.
  current_numbers() = "a=10.0\nb=1\nc=1\nd=1\ne=1\nf=1\ng=1\nh=1\n";
  EXPECT_EQ(facts("a=10\nb=1\nc=1\nd=1\ne=1\nf=1\ng=1\nh=1\n"),
            "- you sent 1 commands so far (by command, with each change one of its sends made to your numbers): "
            "!bal\n- none of your numbers has changed this run\n"
            "- still the same as when you first saw them: a 10.0; b 1; c 1; d 1; e 1; f 1; g 1\n");
}

TEST_F(RunFacts, NotesAndTheListStopGrowingAtTheirBounds) {
  const std::string note(100, 'n');
  for (int i = 0; i < 3; ++i) send("!dig", note);
  std::string out = facts();
  // The two notes plus "; " make 202 bytes, which is past 177 before the third note would be
  // added.
  EXPECT_NE(out.find("!dig x3 [" + note + "; " + note + "]"), std::string::npos) << "the third note would start "
                                                                                    "past 177 bytes";
  log.clear();
  const std::string long_command(120, 'c');
  // Each command is "!", a letter and 120 c's, 122 bytes in all, and each is sent once, so no " x"
  // count follows it.
  for (char c = 'a'; c <= 'j'; ++c) send((std::string("!") + c + long_command).c_str());
  out = facts();
  const std::string head = "numbers): ";
  // Cuts out the by-command list between "numbers): " and the end of the first line.
  const std::string list = out.substr(out.find(head) + head.size(), out.find('\n') - out.find(head) - head.size());
  // After seven summaries the list is 7 * 122 + 6 * 2 = 866 bytes, under 977, so an eighth is
  // added. That makes 990 bytes, so the ninth is refused.
  EXPECT_EQ(list.size(), 8 * 122 + 7 * 2) << "the ninth summary would start past 977 bytes";
}

TEST(EnvRowsScan, TheGaugeMustNameANumberThatMoved) {
  struct Row {
    const char* label;
    const char* current;
    const char* first_seen;
    bool has_less;
    bool less;
    const char* out;
  };
  const Row rows[] = {
      {"padded, other case", "hp=3\nbank coins=12\n", "bank coins=10\n", false, false, "+bank coins"},
      {"less is progress", "bank coins=12\n", "bank coins=10\n", true, true, "-bank coins"},
      {"less false", "bank coins=12\n", "bank coins=10\n", true, false, "+bank coins"},
      {"not moved", "bank coins=12\n", "bank coins=12.0\n", false, false, ""},
      {"no first value", "bank coins=12\n", "", false, false, ""},
      {"no such number", "coins=12\n", "coins=10\n", false, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out;
    // The gauge carries leading blanks, a tab and other case; trimming and A-Z folding must still
    // find "bank coins".
    env_rows_scan(row.current, out, "  Bank Coins\t", row.first_seen, row.has_less, row.less);
    EXPECT_EQ(out, row.out);
  }
}

TEST(NumbersChanged, AnyNumberAwayFromItsFirstValue) {
  struct Row {
    const char* current;
    const char* first_seen;
    bool changed;
  };
  // The rows cover a non-number reading as 0, a name missing from first_seen, a row without '=',
  // and numbers listed in a different order.
  const Row rows[] = {
      {"coins=5\n", "coins=5\n", false},
      {"coins=5\n", "coins=4\n", true},
      {"coins=5.0\n", "coins=5\n", false},
      {"coins=lots\n", "coins=0\n", false},
      {"gems=2\n", "coins=5\n", false},
      {"junk\ncoins=1\n", "coins=0\n", true},
      {"coins=5\nhp=1\n", "hp=2\ncoins=5\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.current + std::string(" against ") + row.first_seen);
    current_numbers() = row.current;
    EXPECT_EQ(numbers_changed(row.first_seen), row.changed);
  }
  // This test has no fixture TearDown, so it clears the shared numbers itself.
  current_numbers().clear();
}

}  // namespace
}  // namespace env
