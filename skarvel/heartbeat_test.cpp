/*
 * Tests the heartbeat: the per-channel seen text, the status line, and heartbeat_tick run against
 * a fake clock with every path and HOME inside a temporary directory. The fixture installs a clock
 * seam whose monotonic time is the writable fake_now, and resets the module globals before and
 * after each test so that none leak between tests. tick captures standard output around one
 * heartbeat_tick call, so each test checks what a beat printed as well as the files it wrote.
 */
#include "skarvel/heartbeat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "skarvel/session/module_globals.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

// A last-seen id of -1 leaves a channel out, while 0 counts as seen. A code holding a blank, a
// line feed or a control byte drops its line, so a code cannot forge another channel's line. Lines
// follow list order, not sorted order.
TEST(HeartbeatSeen, OneLinePerChannelThatHasSeenAMessage) {
  struct Row {
    const char* label;
    std::vector<SessionChannel> channel_list;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"seen and unseen", {{"general", 812}, {"dev", -1}}, "general 812\n"},
      {"zero is seen", {{"a", 0}}, "a 0\n"},
      {"none", {}, ""},
      {"list order", {{"b", 2}, {"a", 1}}, "b 2\na 1\n"},
      {"code with LF forges no line", {{"z 1\ngeneral", 999999999}, {"a", 3}}, "a 3\n"},
      {"code with a blank", {{"z 1", 5}}, ""},
      {"code with a control byte", {{std::string("z\x01", 2), 5}}, ""},
      {"UTF-8 code", {{"caf\xC3\xA9", 5}}, "caf\xC3\xA9 5\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(heartbeat_seen_text(row.channel_list), row.text) << row.label;
}

TEST(HeartbeatStatus, LineHoldsTheCountersAndTheInterval) {
  // The counters are printed as given, and the interval with one decimal.
  EXPECT_EQ(heartbeat_status_line(1, 3, 0, 60), "beats=1 channels=3 answered=0 every_s=60.0\n");
  EXPECT_EQ(heartbeat_status_line(12, 0, 4, 30), "beats=12 channels=0 answered=4 every_s=30.0\n");
}

// Tests move fake_now forward to make the next beat due.
double fake_now = 0;
double fake_mono() { return fake_now; }
// Day 20000 of the epoch, for the daily dream.
int64_t fake_wall() { return 20000LL * 86400 * 1000000000; }
const platform::ClockSeam fake_clock = {fake_mono, fake_wall, nullptr};

class Heartbeat : public ::testing::Test {
 protected:
  void SetUp() override {
    init_globals();
    platform::set_clock_seam(&fake_clock);
    fake_now = 500;
    settings.bot_name = "Nevo";
    settings.seen_path = dir.path + "/heartbeat.seen";
    settings.heartbeat_path = dir.path + "/heartbeat";
    settings.ids_path = dir.path + "/ids";
    // Today's dream has been dreamt, unless a test wants it.
    ASSERT_TRUE(platform::make_dirs(store()));
    // ".dreamed" holds the day of fake_wall, so a tick does not dream unless a test writes an
    // earlier day, as TheFirstBeatOfADayDreams does with 19999.
    ASSERT_TRUE(platform::write_file(store() + "/.dreamed", "20000"));
  }
  std::string store() const { return dir.path + "/.local/share/nevo/orlem"; }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    init_globals();
  }
  std::string tick() {
    ::testing::internal::CaptureStdout();
    heartbeat_tick(session, settings);
    return ::testing::internal::GetCapturedStdout();
  }
  std::string file(const char* name) { return platform::read_file(dir.path + "/" + name).value_or("<none>"); }

  // dir is declared before home, so dir.path exists when home is built from it; members are built
  // in declaration order.
  platform::TempDir dir{"heartbeat"};
  vesk_testing::ScopedEnv home{"HOME", dir.path.c_str()};
  AgentSettings settings;
  RarorSession session;
};

TEST_F(Heartbeat, FirstBeatWritesTheFilesAndItsLineOnce) {
  channels = {{"a", 812}, {"b", -1}, {"c", 0}};
  session.answered_ids = {4};
  session.own_seen_ids = {6};
  // A last poll a whole interval back makes the first tick a beat.
  last_poll_time = -heartbeat_s;
  EXPECT_EQ(tick(), "Nevo heartbeat: first beat over 3 channels\n");
  EXPECT_EQ(session.beats_seen, 1);
  EXPECT_EQ(file("heartbeat"), "beats=1 channels=3 answered=0 every_s=60.0\n");
  // Channel b, at -1, is left out of both the seen file and seen_text.
  EXPECT_EQ(file("heartbeat.seen"), "a 812\nc 0\n");
  EXPECT_EQ(session.seen_text, "a 812\nc 0\n");
  // The answered ids are under "a" and the own seen ids under "m".
  EXPECT_EQ(file("ids"), "a 4\nm 6\n");
  struct stat info {};
  ASSERT_EQ(stat((dir.path + "/heartbeat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // At the same fake time no beat is due, so nothing is printed.
  EXPECT_EQ(tick(), "") << "no beat is due";
  fake_now += 60;
  // Now that b has been seen, it appears in the next seen file.
  channels[1].last_seen_id = 17;
  session.answered_count = 1;
  EXPECT_EQ(tick(), "") << "the first-beat line comes once";
  EXPECT_EQ(file("heartbeat"), "beats=2 channels=3 answered=1 every_s=60.0\n");
  EXPECT_EQ(file("heartbeat.seen"), "a 812\nb 17\nc 0\n");
}

TEST_F(Heartbeat, PollsDuringALongTurnGiveOneRun) {
  channels = {{"a", 1}};
  // beat_counter already at 2 means this beat is not the first, so no first-beat line is printed.
  beat_counter = 2;  // two polls went out from inside a reply turn
  last_poll_time = fake_now;
  EXPECT_EQ(tick(), "") << "beats_seen jumps to 2: never the first-beat line";
  EXPECT_EQ(session.beats_seen, 2);
  EXPECT_EQ(file("heartbeat"), "beats=2 channels=1 answered=0 every_s=60.0\n");
}

TEST_F(Heartbeat, TheFirstBeatOfADayDreams) {
  ASSERT_TRUE(platform::write_file(store() + "/.dreamed", "19999"));
  channels = {{"a", 1}};
  last_poll_time = -heartbeat_s;
  const std::string out = tick();
  EXPECT_TRUE(out.starts_with("Nevo dream: - nothing to consolidate\napplied ")) << out;
  EXPECT_TRUE(out.ends_with("Nevo heartbeat: first beat over 1 channels\n")) << out;
  EXPECT_EQ(file(".local/share/nevo/orlem/.dreamed"), "20000");
  fake_now += 60;
  EXPECT_EQ(tick(), "") << "one dream a day";
}

TEST_F(Heartbeat, NoChannelsNoBeatNoFile) {
  // Even long past any interval, no channels means no files are written.
  fake_now = 1e6;
  EXPECT_EQ(tick(), "");
  EXPECT_FALSE(platform::file_exists(settings.heartbeat_path));
  EXPECT_FALSE(platform::file_exists(settings.seen_path));
  EXPECT_FALSE(platform::file_exists(settings.ids_path));
}

TEST_F(Heartbeat, UnwritableFilesAreSkippedAndTheNextBeatWritesAgain) {
  // The parent directory does not exist, so only this write fails; the status file is still
  // written.
  settings.seen_path = dir.path + "/gone/heartbeat.seen";
  channels = {{"a", 3}};
  last_poll_time = -heartbeat_s;
  // The failed write is told, with the system's reason.
  EXPECT_EQ(tick(), "file " + settings.seen_path + ": write failed: No such file or directory\n" +
                        "Nevo heartbeat: first beat over 1 channels\n");
  EXPECT_EQ(session.seen_text, "a 3\n") << "memory is unaffected";
  EXPECT_EQ(file("heartbeat"), "beats=1 channels=1 answered=0 every_s=60.0\n");
}

}  // namespace
}  // namespace skarvel
