/*
 * Tests the workspace file tools end to end through run_tool: write_file, read_file, edit_file,
 * search_files and list_directory. Every call runs in a scratch base whose path holds a quote and
 * a blank. Each test seeds files with ScratchBase::put and calls a tool through the tool() helper.
 * It then compares the exact answer string and checks which files exist afterwards. The cases
 * cover read_file's range parsing and output bound, path refusals, the size limits of writes and
 * edits, planted FIFOs and links, the bounds on listings and searches, and shell syntax in
 * arguments that must run nothing.
 */
#include "tools/workspace_files.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"
#include "tools/run_tool.h"
#include "tools/workspace.h"
#include "tools/workspace_test_support.h"

namespace tools {
namespace {

using workspace_test::entries;
using workspace_test::line_count;
using workspace_test::ScratchBase;
using workspace_test::tool;

// Temporary files the tools would once have left in /tmp.
int leftover_tool_temp_files() {
  int count = 0;
  // Counts only entries whose names start with one of the three tool prefixes, so unrelated files
  // in /tmp do not affect the result.
  for (const std::string& name : entries("/tmp")) {
    if (name.starts_with("vesk-ls-") || name.starts_with("vesk-sf-") || name.starts_with("vesk-dt-")) ++count;
  }
  return count;
}

// All steps share one scratch, so each step sees what earlier steps wrote. "line1\nline2" is 11
// bytes and the mathlib line with its line feed is 31. The first search matches "line2" for
// "LINE2", so case is folded. "$HOME" finds nothing before dollar.txt exists, so the query is
// taken literally and not expanded; " $home " is then trimmed and folded to match it.
TEST(WorkspaceFiles, TheExampleChainHoldsByteForByte) {
  // A fixed C locale keeps the listing program's output stable for the prefix and name checks
  // below.
  vesk_testing::ScopedEnv locale("LC_ALL", "C");
  ScratchBase scratch;
  ASSERT_TRUE(scratch.ok());
  const struct {
    const char* tool;
    std::string argument;
    std::string expected;
  } steps[] = {
      {"write_file", "notes.txt\nline1\nline2", "ok: wrote 11 bytes to workspace/notes.txt"},
      {"read_file", "notes.txt:2-2", "2: line2\n"},
      {"read_file", "notes.txt", "line1\nline2"},
      {"search_files", "LINE2", "workspace/notes.txt:2:line2"},
      {"edit_file", "notes.txt\n<<<OLD\nline1\n===\nfirst\n>>>NEW",
       "ok: patched workspace/notes.txt (5 -> 5 bytes, total 11 bytes)."},
      {"read_file", "notes.txt", "first\nline2"},
      {"write_file", "mathlib.vesk\nfn triple(x int) int { x * 3 }\n", "ok: wrote 31 bytes to workspace/mathlib.vesk"},
      {"edit_file", "mathlib.vesk\n<<<OLD\nx * 3\n===\nx * 7\n>>>NEW",
       "ok: patched workspace/mathlib.vesk (5 -> 5 bytes, total 31 bytes)."},
      {"read_file", "mathlib.vesk", "fn triple(x int) int { x * 7 }\n"},
      {"write_file", "empty.txt\n", "ok: wrote 0 bytes to workspace/empty.txt"},
      {"read_file", "empty.txt", ""},
      {"search_files", "$HOME", "No matches in workspace."},
      {"write_file", "dollar.txt\nno $HOME here", "ok: wrote 13 bytes to workspace/dollar.txt"},
      {"search_files", " $home ", "workspace/dollar.txt:1:no $HOME here"},
  };
  for (const auto& step : steps) {
    // Streaming the tool and argument into the failure message names the step that broke, since
    // every step runs in one loop.
    EXPECT_EQ(tool(scratch, step.tool, step.argument), step.expected) << step.tool << " " << step.argument;
  }

  // The listing is the listing program's own, of the folder with the quote in its path.
  const std::string listing = tool(scratch, "list_directory", "");
  EXPECT_TRUE(listing.starts_with("total ")) << listing;
  // Each name is looked for with its leading blank and line feed, so it must be a whole column
  // entry and not part of another name. notes.txt sorts last and has no line feed after it.
  for (const char* name : {" .\n", " ..\n", " dollar.txt\n", " empty.txt\n", " mathlib.vesk\n", " notes.txt"}) {
    EXPECT_NE(listing.find(name), std::string::npos) << name << " in\n" << listing;
  }
  // " . " is trimmed to ".", which lists the same folder as an empty argument.
  EXPECT_EQ(tool(scratch, "list_directory", " . "), listing);
  // The tools leave none of their prefixed temporary files behind in /tmp.
  EXPECT_EQ(leftover_tool_temp_files(), 0);
}

// None of these suffixes is a valid range, so read_file falls back to the plain whole-file answer
// instead of an error. That holds for a zero start, a start past the end, a single number, a sign
// alone, inner blanks, letters, a missing end, an empty suffix and a number too large to parse.
// The last argument also shows that blanks around the name and the colon are trimmed.
TEST(WorkspaceFiles, ReadFileReadsTheWholeFileForEveryMalformedRange) {
  ScratchBase scratch;
  scratch.put("notes.txt", "line1\nline2");
  for (const char* argument : {"notes.txt:0-3", "notes.txt:3-2", "notes.txt:2", "notes.txt:-2", "notes.txt: 1 - 2",
                               "notes.txt:a-b", "notes.txt:1-", "notes.txt:+-2", "notes.txt:",
                               "notes.txt:99999999999999999999-1", " notes.txt : 2-x"}) {
    EXPECT_EQ(tool(scratch, "read_file", argument), "line1\nline2") << argument;
  }
}

// A ranged read prefixes each line with "n: " and keeps the line's own ending, so CRLF lines keep
// their "\r\n". An end past the last line is clipped, a leading "+" on either number is accepted,
// and a start past the last line gives an empty answer.
TEST(WorkspaceFiles, ReadFileRanges) {
  ScratchBase scratch;
  scratch.put("crlf.txt", "a\r\nb\r\n");
  scratch.put("three.txt", "one\ntwo\nthree\n");
  std::string fifty;
  for (int i = 1; i <= 50; ++i) fifty += "l" + std::to_string(i) + "\n";
  scratch.put("fifty.txt", fifty);
  const struct {
    const char* argument;
    std::string expected;
  } rows[] = {
      {"three.txt:1-2", "1: one\n2: two\n"},
      {"three.txt:2-1000000", "2: two\n3: three\n"},  // a final line feed starts no empty line
      {"three.txt:+3-+3", "3: three\n"},
      {"three.txt:4-9", ""},
      {"crlf.txt:1-1", "1: a\r\n"},
      {"fifty.txt:49-50", "49: l49\n50: l50\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(tool(scratch, "read_file", row.argument), row.expected) << row.argument;
}

TEST(WorkspaceFiles, ReadFileStopsOnTheLineThatPassesThe3600ByteMark) {
  ScratchBase scratch;
  // "n: " + 97 bytes + "\n": 101 bytes for lines 1-9, 102 from line 10 on, so
  // line 35 ends at byte 3561 and line 36 at 3663.
  std::string file;
  for (int i = 0; i < 100; ++i) file += std::string(97, 'x') + "\n";
  scratch.put("long.txt", file);

  std::string out;
  run_tool("read_file", "long.txt:1-1000000", "", scratch.base, out);
  EXPECT_EQ(out.size(), 3663u);
  EXPECT_TRUE(out.ends_with("\n36: " + std::string(97, 'x') + "\n"));

  // What the output held before counts: 40 bytes in front put line 35 past the mark.
  std::string reused(40, '.');
  run_tool("read_file", "long.txt:1-1000000", "", scratch.base, reused);
  EXPECT_EQ(reused.size(), 40u + 3561u);
  EXPECT_TRUE(reused.ends_with("\n35: " + std::string(97, 'x') + "\n"));

  // A range that starts late still stops on the mark, counted over the whole output.
  std::string full(4000, '.');
  run_tool("read_file", "long.txt:2-3", "", scratch.base, full);
  EXPECT_EQ(full, std::string(4000, '.'));
}

TEST(WorkspaceFiles, WholeFileReadIsAPlainByteCut) {
  ScratchBase scratch;
  // 3599 single bytes are followed by a two-byte UTF-8 sequence, so a cut at byte 3600 lands
  // between its two bytes.
  const std::string file = std::string(3599, 'a') + "\xC3\xA9" + std::string(1399, 'b');
  ASSERT_EQ(file.size(), 5000u);
  scratch.put("big.txt", file);
  // The whole-file answer is the first 3600 bytes exactly, keeping only the first byte of the
  // split sequence.
  EXPECT_EQ(tool(scratch, "read_file", "big.txt"), file.substr(0, 3600));

  // Past the bound of a whole read, the head is still there; numbered lines are not.
  scratch.put("huge.txt", "first line\n");
  // truncate grows the file to one byte past kWorkspaceFileCap and fills the growth with zero
  // bytes.
  ASSERT_EQ(::truncate(scratch.file("huge.txt").c_str(), kWorkspaceFileCap + 1), 0);
  // The head still comes back: 11 bytes of text plus 3589 zero bytes make the 3600-byte cut.
  EXPECT_EQ(tool(scratch, "read_file", "huge.txt"), "first line\n" + std::string(3589, '\0'));
  // A ranged read of a file over the cap answers exactly as for a missing file.
  EXPECT_EQ(tool(scratch, "read_file", "huge.txt:1-1"), "read_file error: file not found in workspace.");
}

TEST(WorkspaceFiles, ReadFileRefusalsAndMisses) {
  ScratchBase scratch;
  ::mkdir((scratch.workspace()).c_str(), 0755);
  ::mkdir((scratch.workspace() + "/a").c_str(), 0755);
  // put creates only the workspace folder itself, so subfolder a is made above before a/b.txt is
  // written.
  scratch.put("a/b.txt", "inner");
  // Refusals and misses give different answers. Names with "/" at the start, "..", "~", a leading
  // dot, a backslash, more than 180 bytes or an embedded NUL are refused. ":notes.txt", the folder
  // "a" and an absent name all answer as not found.
  const std::string refused =
      "read_file refused: path must be a relative filename inside your scratch workspace (no /, .., or ~).";
  const std::string missing = "read_file error: file not found in workspace.";
  const struct {
    std::string argument;
    std::string expected;
  } rows[] = {
      {"a/b.txt", "inner"},       {"a/b.txt:1-1", "1: inner\n"}, {"../../etc/passwd", refused},
      {"/etc/passwd", refused},   {"~/x", refused},              {".hidden", refused},
      {"a\\b", refused},          {std::string(181, 'n'), refused}, {std::string("a\0b", 3), refused},
      {":notes.txt", missing},    {"a", missing},                {"nothing.txt", missing},
  };
  for (const auto& row : rows) EXPECT_EQ(tool(scratch, "read_file", row.argument), row.expected) << row.argument;
}

// The first line of the argument is the file name and the rest is the content. The name is trimmed
// but the content is not: "  two blanks  \n" is 15 bytes. 65536 content bytes are accepted and
// 65537 refused. A subfolder is not created on demand.
TEST(WorkspaceFiles, WriteFileAnswers) {
  ScratchBase scratch;
  const struct {
    const char* label;
    std::string argument;
    std::string expected;
    const char* created;  // file that must exist afterwards, or nullptr
  } rows[] = {
      {"no newline", "notes.txt", "write_file error: format must be 'filename\\ncontent'.", nullptr},
      {"newline first", "\nnotes.txt", "write_file error: format must be 'filename\\ncontent'.", nullptr},
      {"unsafe name", "../x\nhi", "write_file refused: filename must be a safe relative path inside workspace.",
       nullptr},
      {"quote in the name", "it's\nhi", "write_file refused: filename must be a safe relative path inside workspace.",
       nullptr},
      {"exactly 64 KiB", "max.txt\n" + std::string(65536, 'm'), "ok: wrote 65536 bytes to workspace/max.txt",
       "max.txt"},
      {"one byte over", "over.txt\n" + std::string(65537, 'm'), "write_file refused: content exceeds 64 KB limit.",
       nullptr},
      {"missing subfolder", "nosub/x.txt\nhi", "write_file error: could not write file.", nullptr},
      {"content kept untrimmed", " pad.txt \n  two blanks  \n", "ok: wrote 15 bytes to workspace/pad.txt", "pad.txt"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tool(scratch, "write_file", row.argument), row.expected) << row.label;
    if (row.created) {
      EXPECT_TRUE(platform::file_exists(scratch.file(row.created))) << row.label;
    }
  }
  EXPECT_EQ(scratch.content("pad.txt"), "  two blanks  \n");
  // Only the two accepted writes left files, so refused and failed writes created nothing, not
  // even an empty file.
  EXPECT_EQ(entries(scratch.workspace()), (std::set<std::string>{".", "..", "max.txt", "pad.txt"}));
}

// The answer's "(a -> b bytes, total c bytes)" gives the old block length, the new block length
// and the size of the patched file. In the "aa" row, counting resumes after the first match, so
// the overlapping match at offset 1 is not a second occurrence and "aaa" becomes "ba". In the
// line-feed row, one line feed is taken from each end of each block, leaving "\n\nb" to replace
// and "\nc\n" to put in, so "a\n\nb" becomes "a\nc\n".
TEST(WorkspaceFiles, EditFileAnswers) {
  const std::string markers = "edit_file error: include exact markers <<<OLD\\n...\\n===\\n...\\n>>>NEW.";
  const struct {
    const char* label;
    const char* before;  // file content before the edit; nullptr: no file
    std::string argument;
    std::string expected;
    const char* after;  // file content after; nullptr: no file
  } rows[] = {
      {"aa in aaa is one occurrence", "aaa", "f\n<<<OLD\naa\n===\nb\n>>>NEW",
       "ok: patched workspace/f (2 -> 1 bytes, total 2 bytes).", "ba"},
      {"two occurrences", "x y x", "f\n<<<OLD\nx\n===\nz\n>>>NEW",
       "edit_file error: <<<OLD matched multiple locations; include more surrounding lines.", "x y x"},
      {"empty new text deletes", "line1\nline2", "f\n<<<OLD\nline1\n===\n>>>NEW",
       "ok: patched workspace/f (5 -> 0 bytes, total 6 bytes).", "\nline2"},
      {"only one line feed taken from each side", "a\n\nb", "f\n<<<OLD\n\n\nb\n===\n\nc\n\n>>>NEW",
       "ok: patched workspace/f (3 -> 3 bytes, total 4 bytes).", "a\nc\n"},
      {"text around the block ignored", "abc", "f\nnote: <<<OLD\nb\n===\nB\n>>>NEW and more",
       "ok: patched workspace/f (1 -> 1 bytes, total 3 bytes).", "aBc"},
      {"empty old block before any read", nullptr, "ghost\n<<<OLD\n===\nx\n>>>NEW",
       "edit_file error: <<<OLD block cannot be empty.", nullptr},
      {"no newline", nullptr, "f",
       "edit_file error: line 1 must be filename, followed by <<<OLD\\n...\\n===\\n...\\n>>>NEW.", nullptr},
      {"unsafe name", nullptr, "/etc/passwd\n<<<OLD\nroot\n===\nx\n>>>NEW",
       "edit_file refused: filename must be a safe relative path inside workspace.", nullptr},
      {"no separator", "abc", "f\n<<<OLD\nb\n>>>NEW", markers, "abc"},
      {"new marker before the separator", "abc", "f\n<<<OLD\nb>>>NEW\n===\nc", markers, "abc"},
      {"no old marker", "abc", "f\nb\n===\nc\n>>>NEW", markers, "abc"},
      {"missing file", nullptr, "f\n<<<OLD\nb\n===\nc\n>>>NEW", "edit_file error: file not found in workspace.",
       nullptr},
      {"old text absent", "abc", "f\n<<<OLD\nB\n===\nc\n>>>NEW",
       "edit_file error: <<<OLD target text not found in file.", "abc"},
  };
  for (const auto& row : rows) {
    // Each row gets a fresh scratch so no row sees another row's file.
    ScratchBase scratch;
    if (row.before) scratch.put("f", row.before);
    EXPECT_EQ(tool(scratch, "edit_file", row.argument), row.expected) << row.label;
    // Where no file should remain, neither "f" nor "ghost" may exist, which shows that a refused
    // edit creates no file.
    if (row.after) {
      EXPECT_EQ(scratch.content("f"), row.after) << row.label;
    } else {
      EXPECT_FALSE(platform::file_exists(scratch.file("f"))) << row.label;
      EXPECT_FALSE(platform::file_exists(scratch.file("ghost"))) << row.label;
    }
  }
}

// 65534 + 1 bytes make 65535. Replacing one byte with two would give 65536, which is refused, and
// the file is left unchanged. A one-for-one replacement keeps 65535 and is accepted.
TEST(WorkspaceFiles, EditFileKeepsThePatchedFileUnder64KiB) {
  ScratchBase scratch;
  scratch.put("f", std::string(65534, 'a') + "X");
  EXPECT_EQ(tool(scratch, "edit_file", "f\n<<<OLD\nX\n===\nYZ\n>>>NEW"),
            "edit_file refused: patched file exceeds size limit.");
  EXPECT_EQ(scratch.content("f"), std::string(65534, 'a') + "X");
  EXPECT_EQ(tool(scratch, "edit_file", "f\n<<<OLD\nX\n===\nY\n>>>NEW"),
            "ok: patched workspace/f (1 -> 1 bytes, total 65535 bytes).");
  EXPECT_EQ(scratch.content("f"), std::string(65534, 'a') + "Y");
}

TEST(WorkspaceFiles, AFailedEditLeavesTheOldFileWhole) {
  ScratchBase scratch;
  scratch.put("f", "keep me");
  // The helper makes the workspace folder read-only, so the edit's write fails.
  const std::string answer = workspace_test::call_in_read_only_workspace(
      scratch, [&](std::string& out) { run_tool("edit_file", "f\n<<<OLD\nkeep\n===\nlose\n>>>NEW", "", scratch.base, out); });
  EXPECT_EQ(answer, "edit_file error: write failed.");
  EXPECT_EQ(scratch.content("f"), "keep me");
  // The old content stays whole and no other entry is left beside f.
  EXPECT_EQ(entries(scratch.workspace()), (std::set<std::string>{".", "..", "f"}));
}

// What another program may plant in the workspace: each file tool answers its
// own failure at once (a FIFO never holds it), with one log line for the
// file, and nothing planted or outside the workspace is read or changed.
TEST(WorkspaceFiles, PlantedFilesAndLinksOutAreNeitherReadNorWritten) {
  using vesk_testing::Hostile;
  struct Case {
    Hostile kind;
    const char* why;
  };
  // Each planted kind is paired with the reason its single log line must give.
  const Case cases[] = {
      {Hostile::fifo, "not a regular file"},         {Hostile::directory, "not a regular file"},
      {Hostile::link_to_dev_zero, "outside its folder"}, {Hostile::link_outside, "outside its folder"},
      {Hostile::dangling_link, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vesk_testing::hostile_name(c.kind));
    ScratchBase scratch;
    ASSERT_TRUE(vesk_testing::plant_hostile(scratch.file("f.txt"), c.kind, 0));
    testing::internal::CaptureStdout();
    EXPECT_EQ(tool(scratch, "read_file", "f.txt"), "read_file error: file not found in workspace.");
    EXPECT_EQ(tool(scratch, "read_file", "f.txt:1-2"), "read_file error: file not found in workspace.");
    EXPECT_EQ(tool(scratch, "write_file", "f.txt\nnew text"), "write_file error: could not write file.");
    EXPECT_EQ(tool(scratch, "edit_file", "f.txt\n<<<OLD\noutside\n===\ninside\n>>>NEW"),
              "edit_file error: file not found in workspace.");
    // Four calls on the same path give one log line, carrying the path and the reason for this
    // kind.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file refused: " + scratch.file("f.txt") + ": " + c.why + "\n");
    // The planted object must still be what was planted after all four calls.
    EXPECT_TRUE(vesk_testing::still_hostile(scratch.file("f.txt"), c.kind, 0));
  }
}

// A symlink whose target stays in the workspace is followed. Editing alias.txt changes notes.txt,
// and the link itself is kept.
TEST(WorkspaceFiles, ALinkThatStaysInsideIsFollowedAndAFolderLinkOutIsNot) {
  ScratchBase scratch;
  scratch.put("notes.txt", "line1\n");
  ASSERT_EQ(::symlink("notes.txt", scratch.file("alias.txt").c_str()), 0);
  EXPECT_EQ(tool(scratch, "read_file", "alias.txt"), "line1\n");
  EXPECT_EQ(tool(scratch, "edit_file", "alias.txt\n<<<OLD\nline1\n===\nfirst\n>>>NEW"),
            "ok: patched workspace/alias.txt (5 -> 5 bytes, total 6 bytes).");
  EXPECT_EQ(scratch.content("notes.txt"), "first\n");

  const std::string outside = scratch.root.path + "/outside";
  ASSERT_TRUE(platform::make_dirs(outside));
  ASSERT_TRUE(platform::write_file(outside + "/secret.txt", "secret"));
  // "out" is a folder link that leads out of the workspace into a sibling of the base.
  ASSERT_EQ(::symlink(outside.c_str(), scratch.file("out").c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(tool(scratch, "write_file", "out/new.txt\nhi"), "write_file error: could not write file.");
  EXPECT_EQ(tool(scratch, "write_file", "out/secret.txt\nhi"), "write_file error: could not write file.");
  EXPECT_EQ(tool(scratch, "read_file", "out/secret.txt"), "read_file error: file not found in workspace.");
  EXPECT_EQ(tool(scratch, "list_directory", "out"), "list_directory refused: unsafe relative path.");
  // Four calls give three lines. The read of out/secret.txt adds no line after the write to the
  // same path has logged one.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "file refused: " + scratch.file("out/new.txt") + ": outside its folder\n" +
                "file refused: " + scratch.file("out/secret.txt") + ": outside its folder\n" +
                "file refused: " + scratch.file("out") + ": outside its folder\n");
  // The outside folder gains no entry and its file keeps its text.
  EXPECT_EQ(entries(outside), (std::set<std::string>{".", "..", "secret.txt"}));
  EXPECT_EQ(platform::read_file(outside + "/secret.txt"), "secret");
}

// "./x" and "../" are refused, and " sub " is trimmed before listing. A missing folder gives the
// listing program's own error text, which names the path under the workspace.
TEST(WorkspaceFiles, ListDirectoryAnswers) {
  vesk_testing::ScopedEnv locale("LC_ALL", "C");
  ScratchBase scratch;
  ::mkdir(scratch.workspace().c_str(), 0755);
  ::mkdir((scratch.workspace() + "/sub").c_str(), 0755);
  scratch.put("sub/inner.txt", "x");
  EXPECT_EQ(tool(scratch, "list_directory", "./x"), "list_directory refused: unsafe relative path.");
  EXPECT_EQ(tool(scratch, "list_directory", "../"), "list_directory refused: unsafe relative path.");
  const std::string sub = tool(scratch, "list_directory", " sub ");
  EXPECT_TRUE(sub.starts_with("total ")) << sub;
  EXPECT_TRUE(sub.ends_with(" inner.txt")) << sub;
  const std::string missing = tool(scratch, "list_directory", "gone");
  EXPECT_TRUE(missing.starts_with("ls: cannot access ")) << missing;
  EXPECT_NE(missing.find("/workspace/gone"), std::string::npos) << missing;
}

// A link is listed as the entry it is, as `ls -la` shows it; one that leads
// out of the workspace is still refused (above).
TEST(WorkspaceFiles, ListDirectoryOfALinkShowsTheLinkItself) {
  vesk_testing::ScopedEnv locale("LC_ALL", "C");
  ScratchBase scratch;
  ::mkdir(scratch.workspace().c_str(), 0755);
  ::mkdir((scratch.workspace() + "/sub").c_str(), 0755);
  scratch.put("sub/inner.txt", "x");
  ASSERT_EQ(::symlink("sub", scratch.file("sublink").c_str()), 0);
  const std::string listing = tool(scratch, "list_directory", "sublink");
  // The answer is the link's own single ls line, with its mode and its "-> sub" target, not the
  // contents of sub.
  EXPECT_TRUE(listing.starts_with("lrwxrwxrwx ")) << listing;
  EXPECT_TRUE(listing.ends_with("/workspace/sublink -> sub")) << listing;
  EXPECT_EQ(line_count(listing), 1) << listing;
}

TEST(WorkspaceFiles, ListDirectoryShowsTheFirstSixtyLines) {
  ScratchBase scratch;
  // 80 empty files plus "." and ".." give more lines than the cap.
  for (int i = 0; i < 80; ++i) scratch.put("f" + std::to_string(100 + i), "");
  const std::string listing = tool(scratch, "list_directory", "");
  // line_count counts line feeds plus one, so 60 here means the listing was cut to 60 lines.
  EXPECT_EQ(line_count(listing), 60);
}

// The search runs in the agent's locale: under a UTF-8 one, case folding
// reaches letters beyond ASCII.
TEST(WorkspaceFiles, SearchFilesFoldsCaseInTheAgentsLocale) {
  // The test is skipped where no C.UTF-8 locale can be made. The probe locale is freed at once
  // because it serves only to check availability.
  const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) GTEST_SKIP() << "no C.UTF-8 locale here";
  ::freelocale(utf8);
  // LC_ALL is unset so that LANG alone sets the locale the search runs in.
  vesk_testing::ScopedEnv all("LC_ALL", nullptr);
  vesk_testing::ScopedEnv locale("LANG", "C.UTF-8");
  ScratchBase scratch;
  scratch.put("notes.txt", "\xC3\x89lan vital\n");
  // The query and the file's line differ only in the case of their first, non-ASCII letter.
  EXPECT_EQ(tool(scratch, "search_files", "\xC3\xA9lan"), "workspace/notes.txt:1:\xC3\x89lan vital");
}

TEST(WorkspaceFiles, SearchFilesAnswers) {
  ScratchBase scratch;
  std::string many;
  for (int i = 0; i < 50; ++i) many += "hit " + std::to_string(i) + "\n";
  scratch.put("many.txt", many);
  const std::string invalid = "search_files error: invalid query.";
  // Queries with a quote, nothing but blanks, a line feed, a NUL or more than 2200 bytes are
  // invalid.
  for (const std::string& query : {std::string("it's"), std::string(""), std::string(" \t "), std::string("a\nb"),
                                  std::string("a\0b", 3), std::string(2201, 'q')}) {
    EXPECT_EQ(tool(scratch, "search_files", query), invalid) << query.size() << " bytes: " << query.substr(0, 20);
  }
  EXPECT_EQ(tool(scratch, "search_files", "absent words"), "No matches in workspace.");
  EXPECT_EQ(tool(scratch, "search_files", " " + std::string(2200, 'q') + " "), "No matches in workspace.")
      << "the bound counts the trimmed query";
  // A leading dash is searched for, not read as an option of the search program.
  EXPECT_EQ(tool(scratch, "search_files", "--version"), "No matches in workspace.");

  const std::string hits = tool(scratch, "search_files", "HIT");
  // 50 lines match, but the answer is cut to 40 lines, starting with the first file line.
  EXPECT_EQ(line_count(hits), 40);
  EXPECT_TRUE(hits.starts_with("workspace/many.txt:1:hit 0\n")) << hits;
}

TEST(WorkspaceFiles, SearchFilesCutsItsAnswerOnACharacterBoundary) {
  ScratchBase scratch;
  // Each hit "workspace/u.txt:<n>:" + 30 three-byte characters; 40 of them pass 2200 bytes.
  std::string file;
  for (int i = 0; i < 40; ++i) {
    file += "m";
    for (int k = 0; k < 30; ++k) file += "\xE2\x82\xAC";
    file += "\n";
  }
  scratch.put("u.txt", file);
  const std::string hits = tool(scratch, "search_files", "m");
  ASSERT_LE(hits.size(), 2200u);
  // Cutting before a three-byte character drops at most two bytes from 2200, hence at least 2198
  // bytes.
  EXPECT_GE(hits.size(), 2198u);
  std::string full;
  for (int i = 0; i < 40; ++i) {
    full += "workspace/u.txt:" + std::to_string(i + 1) + ":m";
    for (int k = 0; k < 30; ++k) full += "\xE2\x82\xAC";
    if (i < 39) full += "\n";
  }
  EXPECT_EQ(full.substr(0, hits.size()), hits);
  // The byte right after the cut is not a continuation byte (10xxxxxx), so the cut falls on a
  // character start.
  EXPECT_NE(static_cast<unsigned char>(full[hits.size()]) & 0xC0, 0x80);
}

TEST(WorkspaceFiles, InjectionProbesRunNothing) {
  ScratchBase scratch;
  // The marker lives in its own temp folder, so a probe that did run would show up there.
  platform::TempDir probe("wsprobe");
  ASSERT_FALSE(probe.path.empty());
  const std::string marker = probe.path + "/ran";
  scratch.put("notes.txt", "line1\n");
  const std::set<std::string> before = entries(scratch.workspace());
  const struct {
    const char* tool;
    std::string argument;
  } probes[] = {
      {"search_files", "$(touch " + marker + ")"},
      {"search_files", "`touch " + marker + "`"},
      {"search_files", "x; touch " + marker},
      {"search_files", "-e x; touch " + marker},
      {"search_files", std::string("x\0; touch ", 10) + marker},
      {"list_directory", "$(touch " + marker + ")"},
      {"list_directory", "`touch " + marker + "`"},
      {"list_directory", "sub;touch " + marker},
      {"list_directory", "-R; touch " + marker},
      {"list_directory", std::string("x\0; touch ", 10) + marker},
      {"read_file", "$(touch " + marker + ")"},
      {"edit_file", "`touch " + marker + "`\n<<<OLD\nx\n===\ny\n>>>NEW"},
  };
  for (const auto& probe_call : probes) {
    const std::string answer = tool(scratch, probe_call.tool, probe_call.argument);
    EXPECT_FALSE(platform::file_exists(marker)) << probe_call.tool << " " << probe_call.argument << ": " << answer;
  }
  // The workspace entries are as before the probes, so the read and edit probes created nothing
  // either.
  EXPECT_EQ(entries(scratch.workspace()), before);
  EXPECT_EQ(entries(probe.path), (std::set<std::string>{".", ".."}));
}

}  // namespace
}  // namespace tools
