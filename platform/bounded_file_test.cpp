#include "platform/bounded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"
#include "testing/settled_file.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"

namespace platform {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class BoundedFileTest : public testing::Test {
 protected:
  BoundedFileTest() { forget_files_told(); }
  TempDir dir{"bounded-file"};
  std::string at(const std::string& name) const { return dir.path + "/" + name; }
};

using vesk_testing::Hostile;

TEST_F(BoundedFileTest, WhatIsNoRegularFileWithinTheCapIsRefusedWithOneLine) {
  for (Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string path = at(vesk_testing::hostile_name(kind));
    ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, 100));
    CaptureStdout();
    const BoundedFile file = read_file_bounded(path, 100);
    EXPECT_EQ(GetCapturedStdout(), vesk_testing::refused_line(path, kind, 100));
    EXPECT_EQ(file.status, kind == Hostile::oversized ? FileRead::too_big : FileRead::not_regular);
    EXPECT_TRUE(file_refused(file.status));
    EXPECT_EQ(file.bytes, "");
  }
}

TEST_F(BoundedFileTest, AFileWithinTheCapIsReadAndAMissingOneIsQuiet) {
  struct Case {
    const char* name;
    std::size_t bytes;
  };
  for (const Case& c : {Case{"empty", 0}, Case{"at-cap", 100}}) {
    ASSERT_TRUE(write_file(at(c.name), std::string(c.bytes, 'x')));
    const BoundedFile file = read_file_bounded(at(c.name), 100);
    EXPECT_EQ(file.status, FileRead::ok) << c.name;
    EXPECT_EQ(file.bytes, std::string(c.bytes, 'x')) << c.name;
  }
  CaptureStdout();
  const BoundedFile missing = read_file_bounded(at("missing"), 100);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(missing.status, FileRead::missing);
  EXPECT_FALSE(file_refused(missing.status));
}

const char* read_name(FileRead status) {
  switch (status) {
    case FileRead::ok: return "ok";
    case FileRead::missing: return "missing";
    case FileRead::not_regular: return "not regular";
    case FileRead::too_big: return "too big";
    case FileRead::unreadable: return "unreadable";
  }
  return "?";
}

// A file that is there but cannot be read is refused by every reader, never
// taken for a missing one: one log line, and no rewrite replaces it for the
// rest of the run, while an append, which loses nothing, still adds to it.
// Mode 0200 keeps only an ordinary user from reading, so this runs as one.
TEST_F(BoundedFileTest, AFileThatCannotBeReadIsRefusedAndNeverWrittenOver) {
  const auto work = [] {
    TempDir home("bounded-unreadable");
    const std::string path = home.path + "/facts.tsv";
    if (!write_file(path, "five facts\n") || ::chmod(path.c_str(), 0200) != 0) return std::string("no setup");
    CaptureStdout();
    std::string found = std::string("bounded: ") + read_name(read_file_bounded(path, 100).status);
    found += std::string(", head: ") + read_name(read_file_head(path, 100).status);
    found += std::string(", lines: ") + read_name(read_lines_bounded(path, 100, [](std::string_view) {}));
    found += std::string(", if changed: ") + read_name(read_file_if_changed(path, 100, {}).file.status) + "\n";
    found += write_file_atomic(path, "") ? "rewritten atomically\n" : "not rewritten atomically\n";
    found += write_file(path, "") ? "rewritten\n" : "not rewritten\n";
    found += append_file(path, "one more\n") ? "appended\n" : "not appended\n";
    std::string log = GetCapturedStdout();
    for (std::size_t at = log.find(path); at != std::string::npos; at = log.find(path)) {
      log.replace(at, path.size(), "<path>");
    }
    ::chmod(path.c_str(), 0600);
    return found + "log: " + log + "bytes: " + read_file(path).value_or("<none>");
  };
  std::string why;
  const std::optional<std::string> found = vesk_testing::as_ordinary_user(work, &why);
  ASSERT_TRUE(found.has_value()) << why;
  EXPECT_EQ(*found,
            "bounded: unreadable, head: unreadable, lines: unreadable, if changed: unreadable\n"
            "not rewritten atomically\n"
            "not rewritten\n"
            "appended\n"
            "log: file refused: <path>: Permission denied\n"
            "bytes: five facts\none more\n");
}

// An I/O error half-way through a read (the process's own memory file fails
// at its first byte) refuses the file as one that cannot be opened.
TEST_F(BoundedFileTest, AReadThatFailsRefusesTheFile) {
  const std::string path = "/proc/self/mem";
  CaptureStdout();
  const BoundedFile file = read_file_bounded(path, 100, FileLinks::follow);
  EXPECT_EQ(GetCapturedStdout(), "file refused: " + path + ": Input/output error\n");
  EXPECT_STREQ(read_name(file.status), "unreadable");
  EXPECT_STREQ(read_name(read_file_head(path, 100, FileLinks::follow).status), "unreadable");
  EXPECT_STREQ(read_name(read_lines_bounded(path, 100, [](std::string_view) {}, FileLinks::follow)), "unreadable");
  EXPECT_TRUE(kept_away(path));
}

// A reader that meets its file again and again tells its refusal once in the
// run, also when the file read cleanly in between.
TEST_F(BoundedFileTest, ARefusalIsToldOnceInTheRunThoughThePathReadsCleanlyBetween) {
  const std::string path = at("face");
  ASSERT_TRUE(write_file(path, std::string(20, 'x')));
  std::vector<std::string> logs;
  for (std::size_t cap : {10, 10, 20, 10}) {
    CaptureStdout();
    read_file_bounded(path, cap);
    logs.push_back(GetCapturedStdout());
  }
  const std::string refused = "file refused: " + path + ": over 10 bytes\n";
  EXPECT_EQ(logs, (std::vector<std::string>{refused, "", "", ""}));
}

// Whatever refused a file's read (an open that failed, here a HOME that
// leads nowhere; a FIFO; a folder; a file past its cap), no rewrite
// replaces it, not even once the user has mended it, until a read finds it
// whole or gone: read_mended then hands the user's bytes to the writer that
// merges its own into them, and the rewrites go on. A head leaves the rest
// unseen and lifts nothing. From then on read_mended gives whatever stands
// there but the run's own last write: a user's write that lands after the
// run wrote the file afresh (a mend by removing and writing again, with a
// save of the run between the two) is handed over too. A link at the path is
// no keep-away: the atomic rewrite replaces it and leaves what it points to
// alone.
TEST_F(BoundedFileTest, AFileRefusedForAnyCauseIsRewrittenOnlyOnceAReadFindsItWholeOrGone) {
  struct Cause {
    const char* label;
    std::optional<Hostile> kind;  // else the folder is a link to a disk that is not there yet
  };
  const Cause causes[] = {{"a HOME that leads nowhere", std::nullopt},
                          {"a FIFO", Hostile::fifo},
                          {"a folder", Hostile::directory},
                          {"past its cap", Hostile::oversized}};
  std::string found;
  int round = 0;
  for (const Cause& cause : causes) {
    for (const bool gone : {false, true}) {
      const std::string folder = at("data-" + std::to_string(++round));
      const std::string disk = at("disk-" + std::to_string(round));
      const std::string path = folder + "/ids";
      // The folder a link is HOME, a root: a link there is the user's, and
      // one leading nowhere makes what lies below it refused, never missing.
      vesk_testing::ScopedEnv home{"HOME", folder.c_str()};
      if (cause.kind) {
        ASSERT_TRUE(vesk_testing::plant_hostile(path, *cause.kind, 100));
      } else {
        ASSERT_EQ(::symlink(disk.c_str(), folder.c_str()), 0);
      }
      CaptureStdout();
      const FileRead first = read_file_bounded(path, 100).status;
      const bool mended_before = read_mended(path, 100).has_value();
      const bool written_before = write_file_atomic(path, "run's\n");
      const bool planted = cause.kind ? vesk_testing::still_hostile(path, *cause.kind, 100) : !file_exists(disk);
      // The user mends it, outside the program.
      if (cause.kind) {
        ASSERT_TRUE(remove_tree(path));
      } else {
        ASSERT_TRUE(make_dirs(disk));
      }
      if (!gone) std::ofstream(path) << "user's\n";
      const bool written_unread = write_file_atomic(path, "run's\n");
      const FileRead head = read_file_head(path, 3).status;
      const bool kept_after_head = kept_away(path);
      const std::optional<std::string> mended = read_mended(path, 100);
      const bool read_again = read_mended(path, 100).has_value();
      const bool written = write_file_atomic(path, "run's\n");
      const bool own_given = read_mended(path, 100).has_value();
      std::ofstream(path) << "user's again\n";  // in place, over the run's file
      const std::optional<std::string> written_since = read_mended(path, 100);
      GetCapturedStdout();
      found += std::string(cause.label) + (gone ? ", then gone: " : ", then mended: ") + read_name(first) +
               (mended_before ? ", mended at once" : "") + (written_before ? ", written over" : "") +
               (planted ? "" : ", planted thing gone") + (written_unread ? ", written unread" : "") +
               ", head " + read_name(head) + (kept_after_head ? " kept away" : " lifted") + ", mended " +
               (mended ? *mended : std::string("none\n")) + (read_again ? "read again, " : "") +
               (written ? "written" : "not written") + (own_given ? ", own given" : "") + ", then " +
               written_since.value_or("none\n");
    }
  }
  EXPECT_EQ(found,
            "a HOME that leads nowhere, then mended: not regular, head ok kept away, mended user's\n"
            "read again, written, then user's again\n"
            "a HOME that leads nowhere, then gone: not regular, head missing kept away, mended none\n"
            "written, then user's again\n"
            "a FIFO, then mended: not regular, head ok kept away, mended user's\nread again, written, then user's again\n"
            "a FIFO, then gone: not regular, head missing kept away, mended none\nwritten, then user's again\n"
            "a folder, then mended: not regular, head ok kept away, mended user's\n"
            "read again, written, then user's again\n"
            "a folder, then gone: not regular, head missing kept away, mended none\nwritten, then user's again\n"
            "past its cap, then mended: too big, head ok kept away, mended user's\n"
            "read again, written, then user's again\n"
            "past its cap, then gone: too big, head missing kept away, mended none\nwritten, then user's again\n");

  const std::string outside = at("outside");
  ASSERT_TRUE(write_file(outside, "the user's elsewhere\n"));
  ASSERT_EQ(::symlink(outside.c_str(), at("linked").c_str()), 0);
  CaptureStdout();
  EXPECT_EQ(read_file_bounded(at("linked"), 100).status, FileRead::not_regular);
  GetCapturedStdout();
  EXPECT_FALSE(kept_away(at("linked")));
  EXPECT_TRUE(write_file_atomic(at("linked"), "run's\n"));
  EXPECT_EQ(read_file_bounded(at("linked"), 100).bytes, "run's\n");
  EXPECT_EQ(read_file_bounded(outside, 100).bytes, "the user's elsewhere\n");
}

TEST_F(BoundedFileTest, AHeadIsReadFromARegularFileOfAnySize) {
  ASSERT_TRUE(write_file(at("long"), "0123456789"));
  ASSERT_EQ(::symlink(at("long").c_str(), at("link").c_str()), 0);
  ASSERT_TRUE(vesk_testing::plant_hostile(at("fifo"), Hostile::fifo, 0));
  ASSERT_TRUE(vesk_testing::plant_hostile(at("zero"), Hostile::link_to_dev_zero, 0));
  ASSERT_TRUE(vesk_testing::plant_hostile(at("dir"), Hostile::directory, 0));
  struct Case {
    const char* label;
    std::string path;
    FileLinks links;
    FileRead status;
    std::string bytes;
    std::string log;
  };
  const std::string not_regular = ": not a regular file\n";
  const Case cases[] = {
      {"a longer file gives its head", at("long"), FileLinks::follow, FileRead::ok, "0123", ""},
      {"a link is followed", at("link"), FileLinks::follow, FileRead::ok, "0123", ""},
      {"or refused", at("link"), FileLinks::refuse, FileRead::not_regular, "", "file refused: " + at("link") + not_regular},
      {"a FIFO", at("fifo"), FileLinks::follow, FileRead::not_regular, "", "file refused: " + at("fifo") + not_regular},
      {"a device", at("zero"), FileLinks::follow, FileRead::not_regular, "", "file refused: " + at("zero") + not_regular},
      {"a directory", at("dir"), FileLinks::refuse, FileRead::not_regular, "", "file refused: " + at("dir") + not_regular},
      {"a NUL names no file", at("long") + std::string(1, '\0') + "x", FileLinks::follow, FileRead::missing, "", ""},
      {"missing", at("missing"), FileLinks::refuse, FileRead::missing, "", ""},
  };
  for (const Case& c : cases) {
    CaptureStdout();
    const BoundedFile file = read_file_head(c.path, 4, c.links);
    EXPECT_EQ(GetCapturedStdout(), c.log) << c.label;
    EXPECT_EQ(file.status, c.status) << c.label;
    EXPECT_EQ(file.bytes, c.bytes) << c.label;
  }
  EXPECT_EQ(read_file_head(at("long"), 40).bytes, "0123456789");
  EXPECT_EQ(read_file_bounded(at("long") + std::string(1, '\0'), 40).status, FileRead::missing);
}

TEST_F(BoundedFileTest, LinesComeOneByOneAndOverlongOnesAreSkipped) {
  const std::string path = at("hist");
  const std::string long_line(70000, 'y');  // spans more than one read
  const std::string longest_kept(4999, 'z');
  ASSERT_TRUE(write_file(path, "one\n\n" + long_line + "\ntwo\r\n" + longest_kept + "\n" + long_line + "\nlast"));
  std::vector<std::string> lines;
  CaptureStdout();
  const FileRead status = read_lines_bounded(path, 4999, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(GetCapturedStdout(), "file " + path + ": skipped 2 lines over 4999 bytes\n");
  EXPECT_EQ(status, FileRead::ok);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two\r", longest_kept, "last"}));

  lines.clear();
  read_lines_bounded(path, long_line.size(), [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", long_line, "two\r", longest_kept, long_line, "last"}));
}

TEST_F(BoundedFileTest, LinesOfWhatIsNoRegularFileAreNeverRead) {
  for (Hostile kind : {Hostile::fifo, Hostile::link_to_dev_zero, Hostile::directory}) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string path = at(vesk_testing::hostile_name(kind));
    ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, 0));
    int calls = 0;
    CaptureStdout();
    EXPECT_EQ(read_lines_bounded(path, 100, [&](std::string_view) { ++calls; }), FileRead::not_regular);
    EXPECT_EQ(GetCapturedStdout(), vesk_testing::refused_line(path, kind, 100));
    EXPECT_EQ(calls, 0);
  }
  EXPECT_EQ(read_lines_bounded(at("missing"), 100, [](std::string_view) {}), FileRead::missing);
}

// A copy made from one version may be used again only while the file is that
// version: any write, rename or growth makes it read afresh.
TEST_F(BoundedFileTest, AKeptVersionStandsUntilTheFileChangesInAnyWay) {
  const std::string path = at("kept");
  ASSERT_TRUE(write_file(path, "abcdef"));
  ASSERT_TRUE(vesk_testing::settle_file(path));
  FileVersion last = read_file_if_changed(path, 100, {});
  ASSERT_EQ(last.file.status, FileRead::ok);
  EXPECT_EQ(last.file.bytes, "abcdef");
  EXPECT_FALSE(last.unchanged);

  struct Change {
    const char* label;
    std::function<bool()> make;
    const char* bytes;
  };
  // The same size with the exact old modification time put back: only the
  // change time (and, after a rename, the inode) tells the new version.
  const auto old_time_put_back = [&] {
    return vesk_testing::set_modified_ns(path, last.identity.modified_ns) && vesk_testing::wait_until_settled(path);
  };
  const Change changes[] = {
      {"the same size written in place, its old time put back",
       [&] { return write_file(path, "ghijkl") && old_time_put_back(); }, "ghijkl"},
      {"the same size written in place",
       [&] { return write_file(path, "mnopqr") && vesk_testing::settle_file(path, 7200); }, "mnopqr"},
      {"replaced through a rename, its old time put back",
       [&] { return write_file_atomic(path, "stuvwx") && old_time_put_back(); }, "stuvwx"},
      {"replaced through a rename",
       [&] { return write_file_atomic(path, "yzabcd") && vesk_testing::settle_file(path, 7200); }, "yzabcd"},
      {"grown", [&] { return append_file(path, "s") && vesk_testing::settle_file(path, 7200); }, "yzabcds"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.label);
    const FileVersion same = read_file_if_changed(path, 100, last.identity);
    EXPECT_TRUE(same.unchanged);
    EXPECT_EQ(same.file.status, FileRead::ok);
    EXPECT_EQ(same.file.bytes, "") << "nothing is read for a kept version";
    ASSERT_TRUE(change.make());
    last = read_file_if_changed(path, 100, same.identity);
    EXPECT_FALSE(last.unchanged);
    EXPECT_EQ(last.file.bytes, change.bytes);
  }
}

// A kept copy is made again only when the file changed, reuse is refused or
// the last make kept nothing.
TEST_F(BoundedFileTest, AKeptCopyIsRemadeOnlyWhenItCannotStand) {
  const std::string path = at("copied");
  ASSERT_TRUE(write_file(path, "abc"));
  ASSERT_TRUE(vesk_testing::settle_file(path));
  KeptFile<std::string> kept;
  int makes = 0;
  bool keep = true;
  const auto make = [&](BoundedFile& file, std::string& copy) {
    ++makes;
    copy = file.bytes;
    return keep;
  };
  struct Step {
    const char* label;
    std::function<bool()> before;
    bool reuse, keep;
    int makes;
    bool kept;
    const char* copy;
  };
  const auto nothing = [] { return true; };
  const Step steps[] = {
      {"the first look", nothing, true, true, 1, true, "abc"},
      {"the same version", nothing, true, true, 1, true, "abc"},
      {"reuse refused", nothing, false, true, 2, true, "abc"},
      {"a new version", [&] { return write_file(path, "defg") && vesk_testing::settle_file(path, 7200); }, true, true,
       3, true, "defg"},
      {"a make that keeps nothing", nothing, false, false, 4, false, "defg"},
      {"the same version after it", nothing, true, false, 5, false, "defg"},
      {"kept again", nothing, true, true, 6, true, "defg"},
      {"and standing", nothing, true, true, 6, true, "defg"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    ASSERT_TRUE(step.before());
    keep = step.keep;
    EXPECT_EQ(kept.refresh(path, 100, FileLinks::refuse, make, step.reuse), step.kept);
    EXPECT_EQ(makes, step.makes);
    EXPECT_EQ(kept.copy, step.copy);
    EXPECT_EQ(kept.path, step.kept ? path : "");
  }
}

// Two writes of one size within a time-stamp tick can leave every field of
// the identity as it was: a version that new is read again on every call. Its
// change time says so even when an old modification time was put back.
TEST_F(BoundedFileTest, AVersionTooNewToTellApartIsReadEveryTime) {
  const std::string path = at("fresh");
  const auto modified_an_hour_ago = [&] {
    return vesk_testing::set_modified_ns(path, vesk_testing::nanos_now() - int64_t{3600} * 1'000'000'000);
  };
  ASSERT_TRUE(write_file(path, "abc"));
  ASSERT_TRUE(modified_an_hour_ago());
  const FileVersion first = read_file_if_changed(path, 100, {});
  EXPECT_FALSE(first.identity.settled) << "changed just now";
  const FileVersion again = read_file_if_changed(path, 100, first.identity);
  EXPECT_FALSE(again.unchanged) << "the same version, but too new to be kept";
  EXPECT_EQ(again.file.bytes, "abc");
  ASSERT_TRUE(write_file(path, "xyz"));
  ASSERT_TRUE(modified_an_hour_ago());
  const FileVersion second = read_file_if_changed(path, 100, first.identity);
  EXPECT_FALSE(second.unchanged);
  EXPECT_EQ(second.file.bytes, "xyz");
}

TEST_F(BoundedFileTest, WhatReplacesAKeptVersionIsRefusedAsBefore) {
  for (Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string path = at(std::string("was-kept-") + vesk_testing::hostile_name(kind));
    ASSERT_TRUE(write_file(path, "abc"));
    ASSERT_TRUE(vesk_testing::settle_file(path));
    const FileVersion kept = read_file_if_changed(path, 100, {});
    ASSERT_TRUE(kept.identity.settled);
    ASSERT_TRUE(remove_tree(path));
    ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, 100));
    CaptureStdout();
    const FileVersion now = read_file_if_changed(path, 100, kept.identity);
    EXPECT_EQ(GetCapturedStdout(), vesk_testing::refused_line(path, kind, 100));
    EXPECT_FALSE(now.unchanged);
    EXPECT_EQ(now.file.status, kind == Hostile::oversized ? FileRead::too_big : FileRead::not_regular);
  }
  EXPECT_EQ(read_file_if_changed(at("missing"), 100, {}).file.status, FileRead::missing);
}

// The one-stat check says what a read with the identity would say, and
// never follows a link.
TEST_F(BoundedFileTest, AStatTellsAKeptVersionAsAReadWould) {
  const std::string path = at("playbook.md");
  ASSERT_TRUE(write_file(path, "steps"));
  ASSERT_TRUE(vesk_testing::settle_file(path));
  const FileIdentity kept = read_file_if_changed(path, 100, {}).identity;
  ASSERT_EQ(::symlink(path.c_str(), at("link.md").c_str()), 0);
  EXPECT_TRUE(still_version(path, kept));
  EXPECT_FALSE(still_version(at("link.md"), kept)) << "a link to it";
  FileIdentity fresh = kept;
  fresh.settled = false;
  EXPECT_FALSE(still_version(path, fresh)) << "a version too new to tell apart";
  ASSERT_TRUE(write_file(path, "stepz"));
  ASSERT_TRUE(vesk_testing::settle_file(path, 7200));
  EXPECT_FALSE(still_version(path, kept)) << "the same size written in place";
  ASSERT_TRUE(remove_tree(path));
  EXPECT_FALSE(still_version(path, kept)) << "removed";
}

TEST_F(BoundedFileTest, AFileHoldsBytesOnlyAsARegularFileOfExactlyThem) {
  ASSERT_TRUE(write_file(at("face"), "VRN3abc"));
  ASSERT_EQ(::symlink(at("face").c_str(), at("link").c_str()), 0);
  ASSERT_TRUE(vesk_testing::plant_hostile(at("fifo"), Hostile::fifo, 0));
  struct Case {
    const char* label;
    std::string path;
    std::string bytes;
    bool holds;
  };
  const Case cases[] = {
      {"the same bytes", at("face"), "VRN3abc", true},
      {"other bytes of the same size", at("face"), "VRN3abd", false},
      {"a head of the file", at("face"), "VRN3ab", false},
      {"more than the file", at("face"), "VRN3abcd", false},
      {"a link to the same bytes", at("link"), "VRN3abc", false},
      {"a FIFO", at("fifo"), "", false},
      {"nothing there", at("missing"), "", false},
  };
  CaptureStdout();
  for (const Case& c : cases) EXPECT_EQ(file_holds(c.path, c.bytes), c.holds) << c.label;
  EXPECT_EQ(GetCapturedStdout(), "") << "quiet";
}

}  // namespace
}  // namespace platform
