#include "env/critic/pending_turns.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"

namespace env {
namespace {

int64_t fake_now_seconds = 0;
int64_t fake_wall_nanos() { return fake_now_seconds * 1000000000; }
const platform::ClockSeam fake_clock = {nullptr, fake_wall_nanos, nullptr};

struct Taken {
  bool found = false;
  std::string kind;
  std::string question;
  std::string reply;
  std::string note;
};

class PendingTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(store.path.empty());
    fake_now_seconds = 1700000000;
    platform::set_clock_seam(&fake_clock);
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }

  std::string path() const { return store.path + "/pending.tsv"; }
  std::string file() const { return platform::read_file(path()).value_or("<missing>"); }
  void plant(const std::string& bytes) { ASSERT_TRUE(platform::write_file(path(), bytes)); }
  void write(const std::string& key, const std::string& question = "q", const std::string& reply = "r",
             const std::string& note = "") {
    critic_pending_write(store.path, key, "chat", question, reply, note);
  }
  Taken take(const std::string& key, int64_t max_age = kPendingMaxAgeSeconds) {
    Taken taken;
    taken.found = critic_pending_take(store.path, key, max_age, taken.kind, taken.question, taken.reply, taken.note);
    return taken;
  }

  platform::TempDir store{"pending"};
};

TEST_F(PendingTurns, KeysDifferingInCaseShareOneRowUnderTheNewestSpelling) {
  write("alice", "first?", "one");
  fake_now_seconds += 1;
  write("bob", "hi", "hello");
  fake_now_seconds += 1;
  write("ALICE", "again?", "two");
  EXPECT_EQ(file(),
            "bob\t1700000001\tchat\thi\thello\t\n"
            "ALICE\t1700000002\tchat\tagain?\ttwo\t\n");
  struct stat info {};
  ASSERT_EQ(stat(path().c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);
}

TEST_F(PendingTurns, FieldsAreEscapedCutAndComeBackWhole) {
  const std::string question = "what\tis\\this?\n" + std::string(385, 'q') + "XYZ";  // 402 bytes
  const std::string reply = std::string(599, 'r') + "\xC3\xA9";                     // the cut splits the é
  critic_pending_write(store.path, "ann", "game:minebot\nsecond line", question, reply, "skill.a\npit_b\n");
  EXPECT_EQ(file(), "ann\t1700000000\tgame:minebot\\nsecond line\twhat\\tis\\\\this?\\n" +
                        std::string(385, 'q') + "X\t" + std::string(599, 'r') + "\xC3\tskill.a\\npit_b\\n\n");

  std::string kind = "old kind ";
  std::string asked = "old: ";
  std::string replied;
  std::string note;
  ASSERT_TRUE(critic_pending_take(store.path, "Ann", kPendingMaxAgeSeconds, kind, asked, replied, note));
  EXPECT_EQ(kind, "old kind game:minebot\nsecond line");  // appended to, not replaced
  EXPECT_EQ(asked, "old: " + question.substr(0, 400));
  EXPECT_EQ(replied, reply.substr(0, 600));
  EXPECT_EQ(note, "skill.a\npit_b\n");
  EXPECT_EQ(file(), "");  // the only row was taken
}

TEST_F(PendingTurns, TheCapDropsTheOldestRows) {
  for (int i = 0; i < 77; ++i) write("user" + std::to_string(i));
  std::string expected;
  for (int i = 1; i < 77; ++i) expected += "user" + std::to_string(i) + "\t1700000000\tchat\tq\tr\t\n";
  expected += "newcomer\t1700000000\tchat\tq\tr\t\n";
  write("newcomer");
  EXPECT_EQ(file(), expected);
}

TEST_F(PendingTurns, EveryTakeConsumesTheRowButOnlyAYoungOneIsHandedBack) {
  struct Row {
    const char* label;
    const char* row;  // the key's row as planted, between two rows of others
    bool found;
  };
  const Row rows[] = {
      {"exactly the maximum age", "ann\t1699998223\tchat\tq\tr\tn", true},
      {"one second older", "ann\t1699998222\tchat\tq\tr\tn", false},
      {"a time in the future", "ann\t1800000000\tchat\tq\tr\tn", true},
      {"a signed time", "ann\t+1700000000\tchat\tq\tr\tn", true},
      {"a time that is not a number", "ann\tabc\tchat\tq\tr\tn", false},
      {"a time with a blank", "ann\t 1700000000\tchat\tq\tr\tn", false},
      {"an empty time", "ann\t\tchat\tq\tr\tn", false},
      {"a time past the 64-bit range", "ann\t99999999999999999999\tchat\tq\tr\tn", false},
      {"the earliest 64-bit time", "ann\t-9223372036854775808\tchat\tq\tr\tn", false},
      {"five fields", "ann\t1700000000\tchat\tq\tr", false},
      {"a stray tab", "ann\t1700000000\tchat\tq\tr\tn\tx", false},
      {"only a key", "ann", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    plant(std::string("bo\t1\tchat\ta\tb\t\n") + row.row + "\n\ncy\t2\tchat\tc\td\t\n");
    const Taken taken = take("ann");
    EXPECT_EQ(taken.found, row.found);
    EXPECT_EQ(taken.question, row.found ? "q" : "");
    EXPECT_EQ(file(), "bo\t1\tchat\ta\tb\t\ncy\t2\tchat\tc\td\t\n");
  }
}

TEST_F(PendingTurns, AgesAreReadOnTheClock) {
  write("ann", "when?", "at noon");
  fake_now_seconds += 1777;
  EXPECT_TRUE(take("ann").found);

  write("ann", "when?", "at noon");
  fake_now_seconds += 1778;
  EXPECT_FALSE(take("ann").found);
  EXPECT_EQ(file(), "");
}

TEST_F(PendingTurns, TakeFindsOnlyItsOwnKey) {
  EXPECT_FALSE(take("ann").found);
  EXPECT_EQ(file(), "<missing>");  // nothing to take from is not written

  const std::string planted = "bob\t1700000000\tchat\tq\tr\t\n\nann2\t1700000000\tchat\tq\tr\t\n";
  plant(planted);
  EXPECT_FALSE(take("ann").found);
  EXPECT_EQ(file(), planted);  // byte for byte, empty line and all

  // Of two rows of one key only the first is taken.
  plant("ann\t1700000000\tchat\tfirst\tr\t\nbob\t1\tchat\tq\tr\t\nAnn\t1700000000\tchat\tsecond\tr\t");
  EXPECT_EQ(take("ann").question, "first");
  EXPECT_EQ(file(), "bob\t1\tchat\tq\tr\t\nAnn\t1700000000\tchat\tsecond\tr\t\n");
}

TEST_F(PendingTurns, KeysHoldingSeparatorsFindTheirOwnRow) {
  write("tab\tkey", "q1");
  write("back\\slash", "q2");
  write("line\nfeed", "q3");
  write("tab\tkey", "q4");  // replaces the first row
  EXPECT_EQ(file(),
            "back\\\\slash\t1700000000\tchat\tq2\tr\t\n"
            "line\\nfeed\t1700000000\tchat\tq3\tr\t\n"
            "tab\\tkey\t1700000000\tchat\tq4\tr\t\n");
  EXPECT_EQ(take("TAB\tKEY").question, "q4");
  EXPECT_EQ(take("back\\slash").question, "q2");
  EXPECT_EQ(take("line\nfeed").question, "q3");
  EXPECT_FALSE(take("back\\\\slash").found);  // the stored form is not the key
  EXPECT_EQ(file(), "");
}

TEST_F(PendingTurns, WritingDropsEmptyLinesAndSurvivesAnUnwritableStore) {
  plant("\n\nbob\t1\tchat\tq\tr\t\n\n");
  write("ann");
  EXPECT_EQ(file(), "bob\t1\tchat\tq\tr\t\nann\t1700000000\tchat\tq\tr\t\n");

  critic_pending_write(store.path + "/missing", "ann", "chat", "q", "r", "");
  EXPECT_FALSE(platform::file_exists(store.path + "/missing"));
  std::string out;
  EXPECT_FALSE(critic_pending_take(store.path + "/missing", "ann", 10, out, out, out, out));
}

// A replay that never finished left the owner's queue aside; what was written
// to the live queue since stays, newest last.
TEST_F(PendingTurns, AQueueLeftAsideComesBackWithTheRowsWrittenSince) {
  const std::string aside = path() + ".before-replay";
  struct Row {
    const char* label;
    std::string set_aside;
    std::string since;  // "<missing>": no live file
    std::string back;
  };
  std::string many_old;
  std::string kept_old;
  for (int i = 0; i < 80; ++i) {
    const std::string row = "old" + std::to_string(i) + "\t1\tchat\tq\tr\t\n";
    many_old += row;
    if (i >= 4) kept_old += row;
  }
  const Row rows[] = {
      {"nothing since", "ann\t1\tchat\tq\tr\t\nbo\t2\tchat\tq\tr\t\n", "<missing>",
       "ann\t1\tchat\tq\tr\t\nbo\t2\tchat\tq\tr\t\n"},
      {"an emptied queue", "ann\t1\tchat\tq\tr\t\n", "\n", "ann\t1\tchat\tq\tr\t\n"},
      {"a newer row of one key wins", "ann\t1\tchat\tq\tr\t\nbo\t2\tchat\told\tr\t\n",
       "BO\t5\tchat\tnew\tr\t\ncy\t6\tchat\tq\tr\t\n",
       "ann\t1\tchat\tq\tr\t\nBO\t5\tchat\tnew\tr\t\ncy\t6\tchat\tq\tr\t\n"},
      {"the oldest go past the cap", many_old, "new\t9\tchat\tq\tr\t\n", kept_old + "new\t9\tchat\tq\tr\t\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::remove(path().c_str());
    ASSERT_TRUE(platform::write_file(aside, row.set_aside, 0600));
    if (row.since != "<missing>") plant(row.since);
    critic_pending_restore_aside(store.path);
    EXPECT_EQ(file(), row.back);
    EXPECT_EQ(platform::file_mode(path()), 0600u) << "the owner's file keeps its mode";
    EXPECT_FALSE(platform::file_exists(aside));
  }

  // Without a queue aside the live one is left alone.
  plant("ann\t1\tchat\tq\tr\t\n");
  critic_pending_restore_aside(store.path);
  EXPECT_EQ(file(), "ann\t1\tchat\tq\tr\t\n");

  // A live queue that is no file cannot take the rows back: they stay aside.
  const std::string odd = store.path + "/odd";
  ASSERT_TRUE(
      vesk_testing::plant_hostile(odd + "/pending.tsv", vesk_testing::Hostile::directory, kPendingMaxFileBytes));
  ASSERT_TRUE(platform::write_file(odd + "/pending.tsv.before-replay", "ann\t1\tchat\tq\tr\t\n"));
  testing::internal::CaptureStdout();
  critic_pending_restore_aside(odd);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(platform::read_file(odd + "/pending.tsv.before-replay"), "ann\t1\tchat\tq\tr\t\n");
  EXPECT_TRUE(platform::is_directory(odd + "/pending.tsv"));
}

// While a replay holds the queue, its runs use the live file: a start leaves
// the queue aside, and rows that others write beside the replay are set aside
// with it before a run empties the live file, also when the set-aside file
// went back into the live one meanwhile.
TEST_F(PendingTurns, AHeldQueueComesBackWithTheRowsWrittenBesideTheReplay) {
  const std::string aside = path() + ".before-replay";
  const std::string owners = "ana\t1\tchat\tq\tr\t\nbo\t2\tchat\treal\tr\t\n";
  ASSERT_TRUE(platform::write_file(path(), owners, 0600));
  PendingHold hold;
  ASSERT_TRUE(critic_pending_hold(store.path, hold));
  EXPECT_EQ(platform::read_file(aside), owners);
  ASSERT_TRUE(critic_pending_replay_empty(hold));
  critic_pending_replay_row(hold, "bo", "why?", "because");
  const std::string own = "bo\t1700000000\tchat\twhy?\tbecause\t\n";
  EXPECT_EQ(file(), own);

  critic_pending_restore_aside(store.path);
  EXPECT_EQ(platform::read_file(aside), owners) << "the replay still holds it";
  EXPECT_EQ(file(), own);

  fake_now_seconds += 5;
  write("cy");
  const std::string cy = "cy\t1700000005\tchat\tq\tr\t\n";
  ASSERT_TRUE(critic_pending_replay_empty(hold));
  EXPECT_EQ(file(), "");
  EXPECT_EQ(platform::read_file(aside), owners + cy);

  critic_pending_replay_row(hold, "bo", "why?", "because");
  ASSERT_TRUE(platform::rename_path(aside, path()));  // the queue went back under the replay
  ASSERT_TRUE(critic_pending_replay_empty(hold));
  EXPECT_EQ(file(), "");
  EXPECT_EQ(platform::read_file(aside), owners + cy);

  critic_pending_release(hold);
  EXPECT_EQ(file(), owners + cy);
  EXPECT_EQ(platform::file_mode(path()), 0600u);
  EXPECT_FALSE(platform::file_exists(aside));
}

// A replay that ended without its put-back (killed; here its lock is let go
// without one) left its own row live: the next start drops it, and keeps the
// owner's rows and a row written after the kill.
TEST_F(PendingTurns, AKilledReplaysOwnRowIsNeverTakenForARowWrittenSince) {
  const std::string aside = path() + ".before-replay";
  struct Row {
    const char* label;
    std::string owners;  // "<missing>": no queue before the replay
    std::string after;   // the row written after the kill, if any
    std::string back;
  };
  const std::string cy = "cy\t1700000000\tchat\tq\tr\t\n";
  const std::string owners = "ana\t1\tchat\tq\tr\t\nbo\t2\tchat\treal\tr\t\n";
  const Row rows[] = {
      {"the owner's rows and one since", owners, cy, owners + cy},
      {"the owner's rows alone", owners, "", owners},
      {"no queue before, one row since", "<missing>", cy, cy},
      {"no queue before, none since", "<missing>", "", "<missing>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::remove(path().c_str());
    if (row.owners != "<missing>") {
      ASSERT_TRUE(platform::write_file(path(), row.owners, 0600));
    }
    PendingHold hold;
    ASSERT_TRUE(critic_pending_hold(store.path, hold));
    ASSERT_TRUE(critic_pending_replay_empty(hold));
    critic_pending_replay_row(hold, "bo", "why?", "because");
    ::close(hold.lock_fd);
    if (!row.after.empty()) write("cy");

    critic_pending_restore_aside(store.path);
    EXPECT_EQ(file(), row.back);
    if (row.owners != "<missing>") {
      EXPECT_EQ(platform::file_mode(path()), 0600u);
    }
    EXPECT_FALSE(platform::file_exists(aside));
  }
}

// The put-back from a signal handler renames the queue back only when the
// live file holds nothing but the replay's own row; else both stay for the
// merge of the next start.
TEST_F(PendingTurns, ThePutBackOnASignalLeavesOthersRowsToTheNextStart) {
  const std::string aside = path() + ".before-replay";
  const std::string owners = "ana\t1\tchat\tq\tr\t\nbo\t2\tchat\treal\tr\t\n";
  const std::string cy = "cy\t1700000000\tchat\tq\tr\t\n";
  struct Row {
    const char* label;
    bool own_row_taken;
    bool row_since;
    bool put_back;
  };
  for (const Row& row : {Row{"the replay's row live", false, false, true}, Row{"its row taken", true, false, true},
                         Row{"a row written beside it", false, true, false}}) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(platform::write_file(path(), owners, 0600));
    PendingHold hold;
    ASSERT_TRUE(critic_pending_hold(store.path, hold));
    ASSERT_TRUE(critic_pending_replay_empty(hold));
    critic_pending_replay_row(hold, "bo", "why?", "because");
    if (row.own_row_taken) {
      ASSERT_TRUE(take("bo").found);
    }
    if (row.row_since) write("cy");

    critic_pending_put_back_now(hold);
    EXPECT_EQ(platform::file_exists(aside), !row.put_back);
    if (row.put_back) {
      EXPECT_EQ(file(), owners);
    }
    ::close(hold.lock_fd);  // the process ends by its signal
    critic_pending_restore_aside(store.path);
    EXPECT_EQ(file(), row.row_since ? owners + cy : owners);
    EXPECT_FALSE(platform::file_exists(aside));
  }
}

// A queue that is no regular file within its cap is corrupt: nothing is taken
// from it, nothing is written over it, and one line says so. The row written
// meanwhile is held in memory, where the next take finds it, once.
TEST_F(PendingTurns, AHostileQueueIsRefusedAndNeverWrittenOver) {
  for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string dir = store.path + "/" + vesk_testing::hostile_name(kind);
    const std::string queue = dir + "/pending.tsv";
    ASSERT_TRUE(vesk_testing::plant_hostile(queue, kind, kPendingMaxFileBytes));
    testing::internal::CaptureStdout();
    critic_pending_write(dir, "ann", "chat", "q", "r", "");
    std::string out;
    EXPECT_TRUE(critic_pending_take(dir, "ann", kPendingMaxAgeSeconds, out, out, out, out));
    EXPECT_FALSE(critic_pending_take(dir, "ann", kPendingMaxAgeSeconds, out, out, out, out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), vesk_testing::refused_line(queue, kind, kPendingMaxFileBytes));
    EXPECT_EQ(out, "chatqr");
    EXPECT_TRUE(vesk_testing::still_hostile(queue, kind, kPendingMaxFileBytes));
    EXPECT_FALSE(platform::file_exists(queue + ".tmp"));
  }
}

}  // namespace
}  // namespace env
