/*
 * Tests session_set and session_get through the tool runner, each test on its own ScratchBase so
 * no session file is shared between tests. The first test runs one ordered table of calls against
 * a single file, where each answer depends on the rows that earlier steps left behind, and then
 * checks the file's final bytes. The other tests cover cutting long values at a character
 * boundary, lines that are not rows, the 2000-byte listing cut, failed writes, session files that
 * are a FIFO or planted, and keeping each workspace's values apart.
 */
#include "tools/session_values.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/hostile_file.h"
#include "tools/run_tool.h"
#include "tools/workspace_test_support.h"

namespace tools {
namespace {

using workspace_test::ScratchBase;
using workspace_test::tool;

TEST(SessionValues, SetAndGetFollowTheRowRules) {
  ScratchBase scratch;
  ASSERT_TRUE(scratch.ok());
  // The table shows two kinds of refusal. "use" answers an argument with no "=" or nothing before
  // it, before any trimming is done. "invalid" answers a key that is blank after trimming, longer
  // than 64 bytes or holding a tab or line feed, and a value with an inner line feed.
  const std::string use = "session_set error: use key=value.";
  const std::string invalid = "session_set error: invalid key or value.";
  // Every step writes to the same file, so changing one row changes the later expected answers.
  // For example, "Odds=80%" replaces the row "odds" and moves it to the end, which is why the
  // listing after it reads "k\t\nOdds\t80%".
  const struct {
    const char* tool;
    std::string argument;
    std::string expected;
  } steps[] = {
      {"session_get", "", "(session empty)"},
      {"session_get", "odds", "(session empty)"},
      {"session_set", "odds=78%", "ok: session[odds] saved."},
      {"session_get", "odds", "78%"},
      {"session_get", " ODDS ", "78%"},
      {"session_set", "k=", "ok: session[k] saved."},
      {"session_get", "k", ""},
      {"session_get", " ", "odds\t78%\nk"},
      {"session_get", "xyz", "(session key 'xyz' not set)"},
      {"session_set", "Odds=80%", "ok: session[Odds] saved."},
      {"session_get", "", "k\t\nOdds\t80%"},
      {"session_set", "a=b=c", "ok: session[a] saved."},
      {"session_get", "A", "b=c"},
      {"session_set", "  note  =  two words  ", "ok: session[note] saved."},
      {"session_get", "note", "two words"},
      {"session_set", "tabbed=x\ty", "ok: session[tabbed] saved."},
      {"session_get", "tabbed", "x\ty"},
      {"session_set", std::string(64, 'k') + "=64", "ok: session[" + std::string(64, 'k') + "] saved."},
      {"session_set", "x", use},
      {"session_set", "=x", use},
      {"session_set", "", use},
      {"session_set", " =x", invalid},
      {"session_set", std::string(65, 'k') + "=x", invalid},
      {"session_set", "a\tb=x", invalid},
      {"session_set", "a\nb=x", invalid},
      {"session_set", "k=a\nb", invalid},
      {"session_set", "k=\nvalue\n", "ok: session[k] saved."},  // only an inner line feed fails
      {"session_get", "k", "value"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(tool(scratch, step.tool, step.argument), step.expected) << step.tool << " " << step.argument;
  }
  // Setting "k" again in the last save moved its row behind all the others. The row "tabbed" shows
  // that a value keeps its own tab and reads back whole.
  EXPECT_EQ(scratch.content(".session.tsv"),
            "Odds\t80%\na\tb=c\nnote\ttwo words\ntabbed\tx\ty\n" + std::string(64, 'k') + "\t64\nk\tvalue\n");
}

// Worked cuts at the 500-byte limit. In the second row the three-byte character would take bytes
// 499 to 501, so the value stops at 499 bytes. In the third row the character ends exactly at byte
// 500, so it is kept.
TEST(SessionValues, LongValuesAreCutBeforeASplitCharacter) {
  ScratchBase scratch;
  const struct {
    const char* label;
    std::string value;
    std::string stored;
  } rows[] = {
      {"600 plain bytes", std::string(600, 'v'), std::string(500, 'v')},
      {"three-byte character across byte 500", std::string(499, 'v') + "\xE2\x82\xAC" + std::string(98, 'w'),
       std::string(499, 'v')},
      {"character ending at byte 500", std::string(497, 'v') + "\xE2\x82\xAC" + std::string(100, 'w'),
       std::string(497, 'v') + "\xE2\x82\xAC"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tool(scratch, "session_set", "long=" + row.value), "ok: session[long] saved.") << row.label;
    EXPECT_EQ(tool(scratch, "session_get", "long"), row.stored) << row.label;
  }
}

TEST(SessionValues, LinesThatAreNoRowsAreSkippedAndDroppedAtTheNextSet) {
  ScratchBase scratch;
  // The file holds a line with no tab and a line with an empty key, which are not rows. It also
  // holds a row ending in CRLF, whose "\r" stays in the value, and a last row with no line feed,
  // which still counts.
  scratch.put(".session.tsv", "junk line\n\tno key\nodds\t1\r\nlast\tno newline");
  EXPECT_EQ(tool(scratch, "session_get", "junk line"), "(session key 'junk line' not set)");
  EXPECT_EQ(tool(scratch, "session_get", "odds"), "1\r");
  EXPECT_EQ(tool(scratch, "session_get", "last"), "no newline");
  EXPECT_EQ(tool(scratch, "session_set", "x=2"), "ok: session[x] saved.");
  // The save rewrites the file from the parsed rows only, so the two non-rows are gone and the
  // last row gains its line feed.
  EXPECT_EQ(scratch.content(".session.tsv"), "odds\t1\r\nlast\tno newline\nx\t2\n");
}

TEST(SessionValues, ListingIsTrimmedAndCutAt2000Bytes) {
  ScratchBase scratch;
  // Five rows of 2 + 1 + 498 + 1 bytes of two-byte characters: 2510 bytes.
  for (char key = 'a'; key < 'f'; ++key) {
    std::string value;
    for (int i = 0; i < 249; ++i) value += "\xC3\xA9";
    // Two-letter keys "aa" to "ee", each row 502 bytes.
    tool(scratch, "session_set", std::string(1, key) + std::string(1, key) + "=" + value);
  }
  const std::string file = scratch.content(".session.tsv");
  ASSERT_EQ(file.size(), 2510u);
  const std::string listing = tool(scratch, "session_get", "");
  // Row a ends at 502, so byte 2000 sits in row d's value at an odd offset:
  // the cut steps back one byte to the start of that character.
  EXPECT_EQ(listing, file.substr(0, 1999));
}

TEST(SessionValues, AFailedWriteSaysSoAndLeavesTheOldFileWhole) {
  ScratchBase scratch;
  ASSERT_EQ(tool(scratch, "session_set", "odds=78%"), "ok: session[odds] saved.");
  const std::string answer = workspace_test::call_in_read_only_workspace(
      scratch, [&](std::string& out) { run_tool("session_set", "odds=90%", "", scratch.base, out); });
  // After the failed save, both the file's bytes and the value read back are still those of the
  // first save.
  EXPECT_EQ(answer, "session_set error: could not write session file.");
  EXPECT_EQ(scratch.content(".session.tsv"), "odds\t78%\n");
  EXPECT_EQ(tool(scratch, "session_get", "odds"), "78%");
}

TEST(SessionValues, ASessionFileThatCannotBeReadIsNeverReplaced) {
  ScratchBase scratch;
  ::mkdir(scratch.workspace().c_str(), 0755);
  // A FIFO stands in the file's place. The set is refused, the get shows no session, and stat
  // afterwards shows the FIFO still there, so neither call replaced it.
  ASSERT_EQ(::mkfifo(scratch.file(".session.tsv").c_str(), 0644), 0);
  EXPECT_EQ(tool(scratch, "session_set", "odds=78%"), "session_set error: could not write session file.");
  EXPECT_EQ(tool(scratch, "session_get", "odds"), "(session empty)");
  struct stat info{};
  ASSERT_EQ(::stat(scratch.file(".session.tsv").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A session file that is a link out of the workspace, or any other planted
// thing, is neither shown nor replaced: the values stay inside the workspace.
TEST(SessionValues, APlantedSessionFileIsNeitherShownNorReplaced) {
  using vesk_testing::Hostile;
  for (Hostile kind : vesk_testing::kEveryPlanted) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    ScratchBase scratch;
    ASSERT_TRUE(vesk_testing::plant_hostile(scratch.file(".session.tsv"), kind, 0));
    // Across these three calls only one log line is expected, not one per call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(tool(scratch, "session_get", ""), "(session empty)");
    EXPECT_EQ(tool(scratch, "session_get", "odds"), "(session empty)");
    EXPECT_EQ(tool(scratch, "session_set", "odds=78%"), "session_set error: could not write session file.");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(workspace_test::line_count(log), 2) << log;  // one line and the empty text after it
    EXPECT_TRUE(vesk_testing::still_hostile(scratch.file(".session.tsv"), kind, 0));
  }
}

// A value set under one base must not show under another.
TEST(SessionValues, EachWorkspaceHasItsOwnValues) {
  ScratchBase first;
  ScratchBase second;
  EXPECT_EQ(tool(first, "session_set", "odds=78%"), "ok: session[odds] saved.");
  EXPECT_EQ(tool(second, "session_get", "odds"), "(session empty)");
  EXPECT_EQ(tool(first, "session_get", "odds"), "78%");
}

}  // namespace
}  // namespace tools
