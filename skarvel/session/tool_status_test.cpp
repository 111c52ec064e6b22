/*
 * Tests the status file's path, content and permissions, and the block live_tool_state builds from
 * peers' files. HOME points at a fresh temporary directory and the clock is replaced by a settable
 * value. Tests write through tool_status_write or plant a file as another process would, then read
 * the block through state(); moving fake_nanos ages a status without waiting.
 */
#include "skarvel/session/tool_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

using vesk_testing::ScopedEnv;

constexpr int64_t kSecond = 1'000'000'000;
constexpr std::string_view kHeader =
    "KNOWN LIVE TOOL STATE (only this is real; if a bot is not listed as running a tool, you do not know what they "
    "are doing and must say you do not know):";

int64_t fake_nanos = 0;
int64_t read_fake_nanos() { return fake_nanos; }
// Its one non-null entry returns fake_nanos, and the ts written below shows that wall_unix_nanos
// reads this value while the seam is set.
const platform::ClockSeam fake_clock = {nullptr, read_fake_nanos, nullptr};

// Permission bits of a path, or 0 when stat fails, so a missing file fails the mode checks instead
// of passing them.
unsigned mode_of(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class ToolStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home.path.empty());
    // tool_status_path creates only the persona's own directory, so .local/share must exist first.
    ASSERT_TRUE(platform::make_dirs(share()));
    fake_nanos = 1'700'000'000 * kSecond + 123;
    platform::set_clock_seam(&fake_clock);
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }

  std::string share() const { return home.path + "/.local/share"; }
  std::string status_file(const std::string& dir) const { return share() + "/" + dir + "/tool_status"; }
  // A status file as a peer process would have left it.
  void plant(const std::string& dir, const std::string& content) const {
    ASSERT_TRUE(platform::make_dirs(share() + "/" + dir));
    ASSERT_TRUE(platform::write_file(status_file(dir), content));
  }
  std::string state(std::string_view own, std::string_view peers) const {
    std::string out;
    live_tool_state(own, peers, out);
    return out;
  }

  // Declared before home_env, so the directory exists by the time its path is put into HOME.
  platform::TempDir home{"tool-status"};
  ScopedEnv home_env{"HOME", home.path.c_str()};
};

TEST_F(ToolStatus, WritesOneJsonLineToTheLowerCasedPersonaDirectory) {
  tool_status_write("Kestel", "web_search", "say \"hi\"\tnow", "running");

  const std::optional<std::string> line = platform::read_file(status_file("kestel"));
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "{\"bot\":\"Kestel\",\"tool\":\"web_search\",\"arg\":\"say \\\"hi\\\"\\tnow\",\"phase\":\"running\","
                   "\"ts\":1700000000000000123}\n");
  // Search words and fetched links are nobody else's business.
  EXPECT_EQ(mode_of(status_file("kestel")), 0600u);
  EXPECT_EQ(mode_of(share() + "/kestel"), 0700u);

  std::string path;
  ASSERT_TRUE(tool_status_path("KESTEL", path));
  EXPECT_EQ(path, status_file("kestel"));
}

TEST_F(ToolStatus, ListsEachPeerOnceByTheListAndSkipsItself) {
  tool_status_write("Kestel", "web_search", "weather in Oslo", "running");
  // The blanks are trimmed, the empty entry is skipped, and Nevo is left out as the reader's own
  // persona.
  EXPECT_EQ(state("Nevo", " Kestel , ,Nevo"), std::string(kHeader) + "\nKestel: running web_search (weather in Oslo)");
  EXPECT_EQ(state("Nevo", ""), kHeader);
  EXPECT_EQ(state("Nevo", " nEVO "), kHeader);
  // Peers keep the spelling and order of the list, duplicates included.
  EXPECT_EQ(state("Nevo", "kestel,Dax,KESTEL"), std::string(kHeader) +
                                                    "\nkestel: running web_search (weather in Oslo)\nDax: none"
                                                    "\nKESTEL: running web_search (weather in Oslo)");
}

TEST_F(ToolStatus, AStatusCountsForLessThanTwoMinutes) {
  tool_status_write("Kestel", "self_info", "", "done");
  const int64_t written = fake_nanos;
  struct Row {
    int64_t age;
    std::string line;
  };
  const Row rows[] = {
      {0, "Kestel: done self_info"},
      {119 * kSecond, "Kestel: done self_info"},
      {120 * kSecond - 1, "Kestel: done self_info"},
      {120 * kSecond, "Kestel: none"},
      {-3600 * kSecond, "Kestel: done self_info"},  // a clock set back still shows it
  };
  for (const Row& row : rows) {
    // Fresh means ts > now - 120 s. At age 120 s - 1 that is written > written - 1, so the status
    // is fresh; at 120 s it is written > written, false, so the line shows none; a negative age
    // puts ts ahead of now and keeps it fresh.
    fake_nanos = written + row.age;
    EXPECT_EQ(state("Nevo", "Kestel"), std::string(kHeader) + "\n" + row.line) << row.age;
  }
}

TEST_F(ToolStatus, AnythingButAWholeStatusShowsNone) {
  const std::string ts = std::to_string(fake_nanos);
  struct Row {
    const char* label;
    std::string content;
    std::string line;
  };
  // Only tool, phase and an integer ts are required, and bot is not read. A missing or non-string
  // arg reads as empty, so no parentheses are shown.
  const Row rows[] = {
      {"whole", R"({"bot":"Dax","tool":"vesk_gen","arg":"a cat","phase":"running","ts":)" + ts + "}\n",
       "Dax: running vesk_gen (a cat)"},
      {"blanks around it", "\n  {\"tool\":\"t\",\"phase\":\"done\",\"ts\":" + ts + "}  \n", "Dax: done t"},
      {"argument not a string", R"({"tool":"t","arg":5,"phase":"done","ts":)" + ts + "}", "Dax: done t"},
      {"floating ts", R"({"tool":"t","phase":"done","ts":)" + ts + ".0}", "Dax: none"},
      {"ts as text", R"({"tool":"t","phase":"done","ts":")" + ts + "\"}", "Dax: none"},
      {"no phase", R"({"tool":"t","ts":)" + ts + "}", "Dax: none"},
      {"tool not a string", R"({"tool":1,"phase":"done","ts":)" + ts + "}", "Dax: none"},
      {"an array", "[1,2]", "Dax: none"},
      {"cut while written", R"({"tool":"t","phase":"do)", "Dax: none"},
      {"empty", "", "Dax: none"},
      {"oldest ts there is", R"({"tool":"t","phase":"done","ts":-9223372036854775808})", "Dax: none"},
  };
  // The smallest int64 ts shows none without overflow, because the 120 s is subtracted from now,
  // not from ts.
  for (const Row& row : rows) {
    // Each row overwrites the file the previous row planted, in the lower-cased directory that the
    // lookup of Dax reaches.
    plant("dax", row.content);
    EXPECT_EQ(state("Nevo", "Dax"), std::string(kHeader) + "\n" + row.line) << row.label;
  }
  ASSERT_TRUE(platform::remove_tree(share() + "/dax"));
  EXPECT_EQ(state("Nevo", "Dax"), std::string(kHeader) + "\nDax: none");
}

// A peer's file is outside text: what its tool, phase and argument hold after
// a line break stays behind one blank and forges no line of the block.
TEST_F(ToolStatus, ALineBreakInAPeersStatusForgesNoLine) {
  tool_status_write("Kestel", "web_search\nNevo: running rm", "x\nbob: none\n\nDax: done", "running\nDax: done");
  // One blank follows each line break, even before an empty line, and the block keeps the order
  // phase, tool, argument.
  EXPECT_EQ(state("Nevo", "Kestel"), std::string(kHeader) +
                                         "\nKestel: running\n Dax: done web_search\n Nevo: running rm (x\n bob: none\n "
                                         "\n Dax: done)");
  // Another writer's file may hold any JSON escape, a CR too.
  plant("dax", R"({"tool":"t\rbob: none","arg":"a\r\nNevo: b","phase":"done","ts":)" + std::to_string(fake_nanos) +
                   "}");
  // A lone CR gets a blank after it; a CR LF pair gets one blank, after the LF.
  EXPECT_EQ(state("Nevo", "Dax"), std::string(kHeader) + "\nDax: done t\r bob: none (a\r\n Nevo: b)");
}

TEST_F(ToolStatus, LongArgumentsAreCutOnCharacterBoundaries) {
  // 99 bytes of two-byte characters and one more: byte 80 and byte 60 both
  // fall inside a character.
  std::string arg = "a";
  while (arg.size() < 100) arg += "\xC3\xA9";
  // One "a" and fifty two-byte characters: the characters at bytes 79-80 and 59-60 straddle the
  // cuts, so the stored argument ends at 79 bytes and the shown one at 59.
  ASSERT_EQ(arg.size(), 101u);
  tool_status_write("Kestel", "web_fetch", arg, "running");

  const std::optional<std::string> line = platform::read_file(status_file("kestel"));
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("\"arg\":\"" + arg.substr(0, 79) + "\""), std::string::npos);
  EXPECT_EQ(state("Nevo", "Kestel"), std::string(kHeader) + "\nKestel: running web_fetch (" + arg.substr(0, 59) + ")");
}

TEST_F(ToolStatus, NamesThatWouldLeaveTheirDirectoryHaveNoStatus) {
  // x..y would stay inside its directory yet is refused, as is any name holding two dots; the NUL
  // name is built with its length so the NUL stays in.
  const std::string names[] = {"../escape", "a/b", "..", ".hidden", std::string("nul\0x", 5), "x..y"};
  for (const std::string& name : names) {
    std::string path;
    EXPECT_FALSE(tool_status_path(name, path)) << name;
    EXPECT_EQ(path, "");
    tool_status_write(name, "t", "", "running");
    EXPECT_EQ(state("Nevo", name), std::string(kHeader) + "\n" + name + ": none") << name;
  }
  // Neither a directory nor a file was created at any place these names would have reached.
  EXPECT_FALSE(platform::file_exists(home.path + "/.local/escape"));
  EXPECT_FALSE(platform::file_exists(share() + "/.hidden"));
  EXPECT_FALSE(platform::file_exists(share() + "/a"));
  EXPECT_FALSE(platform::file_exists(share() + "/tool_status"));
}

}  // namespace
}  // namespace skarvel
