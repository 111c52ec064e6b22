#include "skarvel/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

using vesk_testing::ScopedEnv;

TEST(DataDir, PathIsHomeAndLowerCaseName) {
  EXPECT_EQ(data_dir_for("/home/u", "Nevo"), "/home/u/.local/share/nevo");
  EXPECT_EQ(data_dir_for("", "KESTEL"), "/.local/share/kestel");
  EXPECT_EQ(data_dir_for("/h", "\xC3\x89va Bot"), "/h/.local/share/\xC3\x89va bot");
}

TEST(DataDir, OwnerIdMustBeAJsonInteger) {
  struct Row {
    const char* label;
    const char* text;
    int64_t owner;
  };
  const Row rows[] = {
      {"integer", "{\"id\": 42}", 42},
      {"other members ignored", "{\"name\":\"me\",\"id\":-7}\n", -7},
      {"first of two ids counts", "{\"id\":5,\"id\":6}", 5},
      {"first id is a string", "{\"id\":\"5\",\"id\":6}", -1},
      {"text of a number", "{\"id\":\"42\"}", -1},
      {"fraction", "{\"id\":42.0}", -1},
      {"exponent", "{\"id\":4e1}", -1},
      {"boolean", "{\"id\":true}", -1},
      {"null", "{\"id\":null}", -1},
      {"above the int64 range", "{\"id\":9223372036854775808}", -1},
      {"nested id", "{\"owner\":{\"id\":3}}", -1},
      {"not an object", "[{\"id\":3}]", -1},
      {"not JSON", "id=3", -1},
      {"empty", "", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(parse_owner_id(row.text), row.owner);
  }
}

TEST(DataDir, HeartbeatIntervalIsAStrictPositiveInteger) {
  struct Row {
    const char* text;
    double seconds;
  };
  const Row rows[] = {
      {"30", 30},   {" 30 ", 30}, {"\t30\r\n", 30}, {"+30", 30}, {"30s", 60}, {"1e2", 60}, {"0", 60},
      {"-5", 60},   {"", 60},     {"3 0", 60},     {"99999999999999999999", 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_heartbeat_s(row.text), row.seconds);
  }
}

TEST(DataDir, IdsLinesAreReadByTheirFirstByte) {
  StateFiles state;
  parse_ids_text(
      "a 5\nx 9\nm 5\na 5\n"  // duplicates kept, file order
      "q 7\n"                 // another letter
      "a 12\r\n"              // CR makes the number fail
      "a-7\n"                 // the second byte is not looked at
      "a -7\n"
      "a \n"
      "ab\n"
      "m 3x\n"
      "x 99999999999999999999\n"
      "m 8",  // no final line feed
      state);
  EXPECT_EQ(state.answered_ids, (std::vector<int64_t>{5, 5, 7, -7}));
  EXPECT_EQ(state.own_ids, (std::vector<int64_t>{9}));
  EXPECT_EQ(state.own_seen_ids, (std::vector<int64_t>{5, 8}));
}

class DataDirFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home.path.empty());
    settings.home_dir = home.path;
    settings.bot_name = "Nevo";
  }
  std::string dir() const { return home.path + "/.local/share/nevo"; }

  platform::TempDir home{"datadir"};
  ScopedEnv no_interval{"NEVO_HEARTBEAT_S", nullptr};
  AgentSettings settings;
};

TEST_F(DataDirFiles, FirstStartCreatesOnlyThePrivateDirectories) {
  const StateFiles state = open_data_dir(settings);
  EXPECT_EQ(settings.data_dir, dir());
  EXPECT_EQ(settings.owner_id, -1);
  EXPECT_EQ(settings.heartbeat_s, 60);
  EXPECT_EQ(settings.heartbeat_path, dir() + "/heartbeat");
  EXPECT_EQ(settings.seen_path, dir() + "/heartbeat.seen");
  EXPECT_EQ(settings.users_path, dir() + "/env/users");
  EXPECT_EQ(settings.ids_path, dir() + "/ids");
  EXPECT_TRUE(state.seen_text.empty() && state.users_text.empty() && state.answered_ids.empty());

  struct stat info{};
  ASSERT_EQ(::stat((dir() + "/env").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const char* file : {"/owner.json", "/heartbeat", "/heartbeat.seen", "/env/users", "/ids"}) {
    EXPECT_FALSE(platform::file_exists(dir() + file)) << file;
  }
}

TEST_F(DataDirFiles, ReadsEveryStateFile) {
  ASSERT_TRUE(platform::make_dirs(dir() + "/env"));
  ASSERT_TRUE(platform::write_file(dir() + "/owner.json", "{\"id\":812}"));
  ASSERT_TRUE(platform::write_file(dir() + "/heartbeat.seen", "general 10\r\nx y\n"));
  ASSERT_TRUE(platform::write_file(dir() + "/env/users", "dicebot\nquizzer\n"));
  ASSERT_TRUE(platform::write_file(dir() + "/ids", "a 1\nx 2\nm 3\n"));
  settings.env_file_text = "NEVO_HEARTBEAT_S=\" 15\"\n";

  const std::string owner_before = *platform::read_file(dir() + "/owner.json");
  const StateFiles state = open_data_dir(settings);
  EXPECT_EQ(settings.owner_id, 812);
  EXPECT_EQ(settings.heartbeat_s, 15);
  EXPECT_EQ(state.seen_text, "general 10\r\nx y\n");  // raw: the session parses it later
  EXPECT_EQ(state.users_text, "dicebot\nquizzer\n");
  EXPECT_EQ(state.answered_ids, (std::vector<int64_t>{1}));
  EXPECT_EQ(state.own_ids, (std::vector<int64_t>{2}));
  EXPECT_EQ(state.own_seen_ids, (std::vector<int64_t>{3}));
  EXPECT_EQ(*platform::read_file(dir() + "/owner.json"), owner_before);
}

// Each state file is read within its cap, never waited on, and what is no
// regular file within it counts as missing, with one line for each.
TEST(DataDirHostileFiles, CountAsMissingWithOneLineEach) {
  const std::pair<const char*, std::size_t> files[] = {
      {"/owner.json", 64 * 1024}, {"/heartbeat.seen", 1u << 20}, {"/env/users", 4000}, {"/ids", 1u << 20}};
  for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    platform::TempDir home{"datadir"};
    const std::string dir = home.path + "/.local/share/nevo";
    std::string expected_log;
    for (const auto& [name, cap] : files) {
      ASSERT_TRUE(vesk_testing::plant_hostile(dir + name, kind, cap));
      expected_log += vesk_testing::refused_line(dir + name, kind, cap);
    }
    AgentSettings settings;
    settings.home_dir = home.path;
    settings.bot_name = "Nevo";
    testing::internal::CaptureStdout();
    const StateFiles state = open_data_dir(settings);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected_log);
    EXPECT_EQ(settings.owner_id, -1);
    EXPECT_EQ(state.seen_text, "");
    EXPECT_EQ(state.users_text, "");
    EXPECT_TRUE(state.answered_ids.empty() && state.own_ids.empty() && state.own_seen_ids.empty());
  }
}

TEST_F(DataDirFiles, ProcessIntervalWinsOverTheFile) {
  ScopedEnv interval("NEVO_HEARTBEAT_S", "+45");
  settings.env_file_text = "NEVO_HEARTBEAT_S=15\n";
  open_data_dir(settings);
  EXPECT_EQ(settings.heartbeat_s, 45);
}

}  // namespace
}  // namespace skarvel
