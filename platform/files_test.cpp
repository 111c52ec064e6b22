#include "platform/files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/temp.h"
#include "testing/file_faults.h"
#include "testing/file_size_limit.h"
#include "testing/hostile_file.h"
#include "testing/unprivileged.h"

namespace platform {
namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const std::string& path) {
  struct stat info{};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class FilesTest : public testing::Test {
 protected:
  FilesTest() { forget_files_told(); }
  TempDir dir{"files-test"};
  std::string at(const std::string& name) const { return dir.path + "/" + name; }
};

TEST_F(FilesTest, WriteAppendAndReadBack) {
  ASSERT_FALSE(dir.path.empty());
  const std::string path = at("f");
  ASSERT_TRUE(write_file(path, std::string("one\0two", 7)));
  ASSERT_TRUE(append_file(path, "+three"));
  EXPECT_EQ(read_file(path), std::string("one\0two+three", 13));
  ASSERT_TRUE(write_file(path, "x"));  // truncates
  EXPECT_EQ(read_file(path), "x");
  EXPECT_EQ(mode_of(path), 0644u);
}

TEST_F(FilesTest, ReadFailuresAreNullopt) {
  EXPECT_EQ(read_file(at("missing")), std::nullopt);
  EXPECT_EQ(read_file(dir.path), std::nullopt);
  ASSERT_TRUE(write_file(at("empty"), ""));
  EXPECT_EQ(read_file(at("empty")), "");
}

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  const std::string path = at("state");
  ASSERT_TRUE(write_file(path, "old"));
  ASSERT_TRUE(write_file_atomic(path, "new", 0600));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"state"});
}

TEST_F(FilesTest, AtomicWriteOverADirectoryFailsAndCleansUp) {
  ASSERT_TRUE(make_dirs(at("target/inner")));
  EXPECT_FALSE(write_file_atomic(at("target"), "bytes"));
  EXPECT_TRUE(is_directory(at("target/inner")));
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"target"});
}

// Root writes into read-only directories, so this runs as an ordinary user.
TEST_F(FilesTest, AtomicWriteInReadOnlyDirectoryKeepsOldFile) {
  const auto work = [] {
    TempDir home("files-read-only");
    const std::string sub = home.path + "/ro";
    if (!make_dirs(sub) || !write_file(sub + "/state", "old") || chmod(sub.c_str(), 0500) != 0) {
      return std::string("no setup");
    }
    std::string found = write_file_atomic(sub + "/state", "new") ? "written" : "not written";
    chmod(sub.c_str(), 0700);
    found += ", holds " + read_file(sub + "/state").value_or("<none>");
    for (const std::string& name : entries(sub)) found += ", entry " + name;
    return found;
  };
  std::string why;
  const std::optional<std::string> found = vesk_testing::as_ordinary_user(work, &why);
  ASSERT_TRUE(found.has_value()) << why;
  EXPECT_EQ(*found, "not written, holds old, entry state");
}

// The atomic write names its temporary file and the rename from its folder,
// opened by the rule: a folder that is a link, or that lies in a link (a
// linked store with its tmap/), is a failed write with one line, and nothing
// is written, made or left where the link points.
TEST_F(FilesTest, AtomicWriteIntoALinkedFolderFailsAndWritesNothingThere) {
  ASSERT_TRUE(make_dirs(at("elsewhere/tmap")));
  ASSERT_EQ(symlink(at("elsewhere").c_str(), at("store").c_str()), 0);
  for (const std::string& path : {at("store/facts.tsv"), at("store/tmap/tmap.tsv")}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_file_atomic(path, "rows\n")) << path;
    EXPECT_FALSE(write_file_atomic(path, "rows\n")) << "a second try: " << path;
    const std::string why = path.ends_with("facts.tsv") ? "its folder is a link" : "its folder is inside a link";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "file refused: " + path + ": " + why + "\n");
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(make_dirs(at("store/vorn3d"))) << "no folder is made in a linked store";
  EXPECT_FALSE(make_dir(at("store/vorn3d")));
  EXPECT_FALSE(make_dirs(at("store/tmap"))) << "nor is one there taken through the link";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "file refused: " + at("store/vorn3d") + ": inside a folder that is a link\n"
            "file refused: " + at("store/tmap") + ": inside a folder that is a link\n");
  EXPECT_EQ(entries(at("elsewhere")), std::vector<std::string>{"tmap"});
  EXPECT_TRUE(entries(at("elsewhere/tmap")).empty());
}

// A folder that may be searched and written but not listed takes an atomic
// write and a folder made in it; only an ordinary user is held to that.
TEST_F(FilesTest, AFolderThatCannotBeListedStillTakesWrites) {
  const auto work = [] {
    TempDir home("files-unlisted");
    const std::string sub = home.path + "/unlisted";
    if (!make_dirs(sub) || ::chmod(sub.c_str(), 0300) != 0) return std::string("no setup");
    std::string found = write_file_atomic(sub + "/state", "new") ? "written" : "not written";
    found += make_dir(sub + "/inner") ? ", folder made" : ", no folder";
    ::chmod(sub.c_str(), 0700);
    return found + ", holds " + read_file(sub + "/state").value_or("<none>");
  };
  std::string why;
  const std::optional<std::string> found = vesk_testing::as_ordinary_user(work, &why);
  ASSERT_TRUE(found.has_value()) << why;
  EXPECT_EQ(*found, "written, folder made, holds new");
}

// A file that could not be read in this run is never replaced by a fresh one.
TEST_F(FilesTest, AFileKeptAwayFromIsNotRewritten) {
  ASSERT_TRUE(write_file(at("ids"), "a 5\n"));
  keep_away(at("ids"), "Permission denied");
  EXPECT_FALSE(write_file_atomic(at("ids"), ""));
  EXPECT_FALSE(write_file(at("ids"), ""));
  EXPECT_TRUE(append_file(at("ids"), "a 6\n"));
  EXPECT_EQ(read_file(at("ids")), "a 5\na 6\n");
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"ids"});
}

// Runs `body` in a child process under a file-size limit of 16 bytes (which
// holds for root too), with the program's own answer to the limit's signal.
// Gives the child's exit status: 0 when `body` gave true, 1 when it gave
// false, 128 + the signal when one ended it.
int under_file_size_limit(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ignore_file_size_signal();
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A write cut short leaves the old file whole and no temporary file behind.
TEST_F(FilesTest, AtomicWriteCutShortKeepsOldFile) {
  const std::string path = at("state");
  ASSERT_TRUE(write_file(path, "old"));
  EXPECT_EQ(under_file_size_limit([&] { return write_file_atomic(path, std::string(1000, 'n')); }), 1)
      << "the write should have failed";
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"state"});
}

// A record that does not fit leaves the file as it was, so the next one starts
// on a line of its own; the process goes on.
TEST_F(FilesTest, AppendCutShortIsTakenBack) {
  const std::string path = at("log");
  ASSERT_TRUE(write_file(path, "first\n"));
  EXPECT_EQ(under_file_size_limit([&] {
              const bool too_long = append_file(path, "second record\n");  // would end at 20
              const bool fits = append_file(path, "third\n");              // ends at 12
              return !too_long && fits;
            }),
            0);
  EXPECT_EQ(read_file(path), "first\nthird\n");
}

// Whatever stands where a file is written, the write fails with one log line,
// at once (a FIFO nobody reads never holds the thread), and nothing that was
// planted, nor what a link points to, is changed.
// A full disk fails every write of every state file, again and again: each
// file is told once in the run, with the system's reason, whichever writer
// failed; a rewritten or appended file keeps its old bytes, and a refused
// file has its refusal line only.
TEST_F(FilesTest, AFullDiskTellsEachFileOnce) {
  const std::string rewritten = at("facts.tsv");
  const std::string truncated = at("heartbeat.seen");
  const std::string appended = at("chan_hist.jsonl");
  const std::string refused = at("planted/fifo");
  for (const std::string& path : {rewritten, truncated, appended}) ASSERT_TRUE(write_file(path, "old\n"));
  ASSERT_TRUE(vesk_testing::plant_hostile(refused, vesk_testing::Hostile::fifo, 0));
  const std::string bytes(1000, 'x');
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(16, [&] {
    std::string found;
    for (int round = 0; round < 3; ++round) {
      found += write_file_atomic(rewritten, bytes) ? "w" : "-";
      found += write_file(truncated, bytes) ? "w" : "-";
      found += append_file(appended, bytes) ? "w" : "-";
      found += write_file(refused, bytes) ? "w" : "-";
    }
    return found + (write_file(at("small"), "fits") ? " small written" : " small not written");
  });
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.result, "------------ small written");
  EXPECT_EQ(run.out, "file " + rewritten + ": write failed: File too large\n" + "file " + truncated +
                         ": write failed: File too large\n" + "file " + appended + ": write failed: File too large\n" +
                         "file refused: " + refused + ": not a regular file\n");
  EXPECT_EQ(read_file(rewritten), "old\n");
  EXPECT_EQ(read_file(appended), "old\n");
  EXPECT_EQ(entries(dir.path),
            (std::vector<std::string>{"chan_hist.jsonl", "facts.tsv", "heartbeat.seen", "planted", "small"}));
}

// Refusals and failed writes are told through one record of the files told,
// kept up to a bound: past it one line says that no more are told, nothing
// is told after it (no refusal either), and still no file is told twice.
TEST_F(FilesTest, PastTheBoundOfFilesToldNoneIsToldTwice) {
  ASSERT_TRUE(make_dirs(at("many")));
  ASSERT_TRUE(vesk_testing::plant_hostile(at("planted/early"), vesk_testing::Hostile::fifo, 0));
  ASSERT_TRUE(vesk_testing::plant_hostile(at("planted/late"), vesk_testing::Hostile::fifo, 0));
  const vesk_testing::LimitedRun run = vesk_testing::under_file_size_limit(16, [&] {
    (void)write_file(at("planted/early"), "x");
    for (int i = 0; i < 4100; ++i) (void)write_file(at("many/" + std::to_string(i)), std::string(100, 'x'));
    for (int i : {0, 4094, 4095, 4099}) (void)write_file(at("many/" + std::to_string(i)), std::string(100, 'x'));
    (void)write_file(at("planted/late"), "x");
    (void)write_file(at("planted/early"), "x");
    return std::string();
  });
  ASSERT_TRUE(run.ended);
  std::vector<std::string> lines;
  for (std::size_t at_byte = 0; at_byte < run.out.size();) {
    const std::size_t end = run.out.find('\n', at_byte);
    lines.push_back(run.out.substr(at_byte, end - at_byte));
    at_byte = end + 1;
  }
  ASSERT_EQ(lines.size(), 4097u);
  EXPECT_EQ(lines[0], "file refused: " + at("planted/early") + ": not a regular file");
  EXPECT_EQ(lines[1], "file " + at("many/0") + ": write failed: File too large");
  EXPECT_EQ(lines[4095], "file " + at("many/4094") + ": write failed: File too large");
  EXPECT_EQ(lines.back(), "files: more than 4096 files refused or failed; no more are told");
}

TEST_F(FilesTest, APlantedFileIsNeitherWrittenNorAppendedTo) {
  using vesk_testing::Hostile;
  const std::function<bool(const std::string&)> writers[] = {
      [](const std::string& path) { return write_file(path, "record\n"); },
      [](const std::string& path) { return append_file(path, "record\n"); },
  };
  for (const auto& writer : writers) {
    for (Hostile kind : vesk_testing::kEveryPlanted) {
      SCOPED_TRACE(vesk_testing::hostile_name(kind));
      TempDir home("files-planted");
      const std::string path = home.path + "/state/" + vesk_testing::hostile_name(kind);
      ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, 0));
      testing::internal::CaptureStdout();
      EXPECT_FALSE(writer(path));
      EXPECT_FALSE(writer(path)) << "a second try";
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "file refused: " + path + ": not a regular file\n");
      EXPECT_TRUE(vesk_testing::still_hostile(path, kind, 0));
    }
  }
}

TEST_F(FilesTest, AWriteIntoALinkedFolderFailsAndALinkFollowedOnPurposeIsWritten) {
  ASSERT_TRUE(make_dirs(at("elsewhere")));
  ASSERT_EQ(symlink(at("elsewhere").c_str(), at("linked").c_str()), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(write_file(at("linked/file"), "x"));
  EXPECT_FALSE(append_file(at("linked/file"), "x"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "file refused: " + at("linked/file") + ": its folder is a link\n");
  EXPECT_FALSE(file_exists(at("elsewhere/file")));

  ASSERT_EQ(symlink(at("elsewhere/target").c_str(), at("named-on-purpose").c_str()), 0);
  ASSERT_TRUE(write_file(at("elsewhere/target"), "old"));
  EXPECT_TRUE(append_file(at("named-on-purpose"), "+more", 0644, FileLinks::follow));
  EXPECT_TRUE(write_file(at("linked/file"), "through", 0644, FileLinks::follow));
  EXPECT_EQ(read_file(at("elsewhere/target")), "old+more");
  EXPECT_EQ(read_file(at("elsewhere/file")), "through");
  EXPECT_EQ(read_file(at("named-on-purpose")), std::nullopt) << "a plain read never follows a link";
}

TEST_F(FilesTest, AppendToAFullDeviceFails) {
  EXPECT_FALSE(append_file("/dev/full", "record\n"));
  EXPECT_FALSE(append_file(at("no/such/dir/log"), "record\n"));
}

TEST_F(FilesTest, FileModeFollowsLinks) {
  ASSERT_TRUE(write_file(at("f"), "x", 0640));
  ASSERT_EQ(chmod(at("f").c_str(), 0640), 0);
  ASSERT_EQ(symlink(at("f").c_str(), at("link").c_str()), 0);
  EXPECT_EQ(file_mode(at("f")), 0640u);
  EXPECT_EQ(file_mode(at("link")), 0640u);
  EXPECT_EQ(file_mode(at("missing")), std::nullopt);
}

TEST_F(FilesTest, MakeDirsCreatesParentsWithMode) {
  const mode_t old_umask = umask(022);
  const std::string deep = at("a/b/c");
  EXPECT_TRUE(make_dirs(deep, 0700));
  EXPECT_TRUE(make_dirs(deep + "/", 0700));  // exists already; a trailing slash is fine
  umask(old_umask);
  EXPECT_TRUE(is_directory(deep));
  EXPECT_EQ(mode_of(at("a")), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
}

TEST_F(FilesTest, MakeDirsThroughAFileFails) {
  ASSERT_TRUE(write_file(at("plain"), "x"));
  EXPECT_FALSE(make_dirs(at("plain")));
  EXPECT_FALSE(make_dirs(at("plain/sub")));
}

TEST_F(FilesTest, ExistsAndIsDirectory) {
  ASSERT_TRUE(write_file(at("f"), "x"));
  ASSERT_EQ(symlink("nowhere", at("dangling").c_str()), 0);
  EXPECT_TRUE(file_exists(at("f")));
  EXPECT_TRUE(file_exists(dir.path));
  EXPECT_TRUE(file_exists(at("dangling")));  // something is at the path
  EXPECT_FALSE(file_exists(at("missing")));
  EXPECT_TRUE(is_directory(dir.path));
  EXPECT_FALSE(is_directory(at("f")));
}

TEST_F(FilesTest, RemoveTreeNeverFollowsLinks) {
  TempDir outside("files-outside");
  ASSERT_TRUE(write_file(outside.path + "/keep", "x"));
  ASSERT_TRUE(make_dirs(at("tree/sub/deeper")));
  ASSERT_TRUE(write_file(at("tree/sub/deeper/f"), "x"));
  ASSERT_TRUE(write_file(at("tree/g"), "x"));
  ASSERT_EQ(symlink(outside.path.c_str(), at("tree/sub/link").c_str()), 0);
  ASSERT_EQ(symlink(outside.path.c_str(), at("top-link").c_str()), 0);

  EXPECT_TRUE(remove_tree(at("tree")));
  EXPECT_FALSE(file_exists(at("tree")));
  EXPECT_TRUE(remove_tree(at("top-link")));  // the link goes, not what it names
  EXPECT_FALSE(file_exists(at("top-link")));
  EXPECT_EQ(read_file(outside.path + "/keep"), "x");
  EXPECT_TRUE(remove_tree(at("never-was")));
}

TEST_F(FilesTest, RenamePath) {
  ASSERT_TRUE(write_file(at("from"), "x"));
  EXPECT_TRUE(rename_path(at("from"), at("to")));
  EXPECT_EQ(read_file(at("to")), "x");
  EXPECT_FALSE(rename_path(at("from"), at("again")));
  ASSERT_TRUE(write_file(at("from"), "y"));
  EXPECT_TRUE(rename_path(at("from"), at("to"))) << "meant to replace";
  EXPECT_EQ(read_file(at("to")), "y");
}

// A file archived or set aside under a name of its own never takes the place
// of what stands there: the rename fails and both stay as they were.
TEST_F(FilesTest, ARenameToANewNameNeverReplaces) {
  struct Row {
    const char* label;
    std::function<bool(const std::string&)> plant;  // what stands at the new name
    bool renamed;
  };
  const Row rows[] = {
      {"a free name", [](const std::string&) { return true; }, true},
      {"an archive there", [](const std::string& path) { return write_file(path, "archived\n"); }, false},
      {"a link to nothing there", [](const std::string& path) { return symlink("nowhere", path.c_str()) == 0; },
       false},
      {"a folder there", [](const std::string& path) { return make_dir(path); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(remove_tree(at("games")) && make_dirs(at("games/quiz")));
    const std::string log = at("games/quiz/effects.tsv");
    const std::string archive = at("games/quiz/effects-1700000000.tsv");
    ASSERT_TRUE(write_file(log, "effects\n"));
    ASSERT_TRUE(row.plant(archive));
    const std::vector<std::string> before = entries(at("games/quiz"));
    EXPECT_EQ(rename_to_new(log, archive), row.renamed);
    if (row.renamed) {
      EXPECT_EQ(read_file(archive), "effects\n");
      EXPECT_EQ(entries(at("games/quiz")), std::vector<std::string>{"effects-1700000000.tsv"});
    } else {
      EXPECT_EQ(read_file(log), "effects\n");
      EXPECT_EQ(entries(at("games/quiz")), before);
      EXPECT_TRUE(file_exists(archive));
    }
  }
  EXPECT_EQ(read_file(at("games/quiz/effects-1700000000.tsv")), std::nullopt) << "the folder is still one";
}

// A rename goes by the two folders it opened, never by their paths again: a
// folder swapped for a link right after it was opened keeps the file where
// it went, and nothing is taken from or put where the link points.
TEST_F(FilesTest, ARenameStaysInTheFoldersItOpenedWhenOneIsSwappedForALink) {
  struct Row {
    const char* label;
    const char* swapped;  // "from" or "to"
    bool to_new;          // rename_to_new, else rename_path
    const char* lands;    // where the file is afterwards
  };
  const Row rows[] = {
      {"its folder swapped", "from", false, "to/effects-1.tsv"},
      {"the new name's folder swapped", "to", false, "to.moved/effects-1.tsv"},
      {"its folder swapped, to a new name", "from", true, "to/effects-1.tsv"},
      {"the new name's folder swapped, to a new name", "to", true, "to.moved/effects-1.tsv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (const char* folder : {"from", "from.moved", "to", "to.moved", "elsewhere"}) ASSERT_TRUE(remove_tree(at(folder)));
    ASSERT_TRUE(make_dirs(at("from")) && make_dirs(at("to")) && make_dirs(at("elsewhere")));
    ASSERT_TRUE(write_file(at("from/effects.tsv"), "ours\n"));
    ASSERT_TRUE(write_file(at("elsewhere/effects.tsv"), "theirs\n"));
    vesk_testing::swap_folder_after_open(at(row.swapped), at("elsewhere"));
    const std::string from = at("from/effects.tsv");
    const std::string to = at("to/effects-1.tsv");
    const bool renamed = row.to_new ? rename_to_new(from, to) : rename_path(from, to);
    const bool swapped = vesk_testing::folder_swapped();
    vesk_testing::clear_file_faults();
    ASSERT_TRUE(swapped) << "the folder was never opened as a folder";
    EXPECT_TRUE(renamed);
    EXPECT_EQ(read_file(at(row.lands)), "ours\n");
    EXPECT_EQ(entries(at("elsewhere")), std::vector<std::string>{"effects.tsv"}) << "renamed through the link";
    EXPECT_EQ(read_file(at("elsewhere/effects.tsv")), "theirs\n");
  }
}

// The temporary file and the rename go by the folder opened once, never by
// its path again: a folder swapped for a link right after it was opened gets
// the write where it went, and nothing lands where the link points.
TEST_F(FilesTest, AtomicWriteStaysInTheFolderItOpenedWhenThePathIsSwappedForALink) {
  ASSERT_TRUE(make_dirs(at("store")) && make_dirs(at("elsewhere")));
  ASSERT_TRUE(write_file(at("store/facts.tsv"), "old\n"));
  vesk_testing::swap_folder_after_open(at("store"), at("elsewhere"));
  const bool written = write_file_atomic(at("store/facts.tsv"), "new\n");
  const bool swapped = vesk_testing::folder_swapped();
  vesk_testing::clear_file_faults();
  ASSERT_TRUE(swapped) << "the folder was never opened as a folder";
  EXPECT_TRUE(written);
  EXPECT_EQ(read_file(at("store.moved/facts.tsv")), "new\n");
  EXPECT_EQ(entries(at("store.moved")), std::vector<std::string>{"facts.tsv"});
  EXPECT_TRUE(entries(at("elsewhere")).empty()) << "written through the link";
}

// However many files the run has failed to read, each stays kept away from.
TEST_F(FilesTest, EveryFileKeptAwayFromStaysSoWhateverTheirCount) {
  ASSERT_TRUE(write_file(at("facts.tsv"), "11 bytes!!\n"));
  keep_away(at("facts.tsv"), "Permission denied");
  for (int n = 0; n < 5000; ++n) keep_away(at("other-" + std::to_string(n)), "Permission denied");
  keep_away(at("last"), "Permission denied");
  EXPECT_FALSE(write_file(at("facts.tsv"), ""));
  EXPECT_FALSE(write_file_atomic(at("last"), ""));
  EXPECT_EQ(read_file(at("facts.tsv")), "11 bytes!!\n");
}

// A rename goes by the folders opened by the rule: nothing is renamed in, out
// of or into a linked folder, and never over a file kept away from.
TEST_F(FilesTest, ARenameIsRefusedThroughALinkedFolderAndOverAFileKeptAway) {
  ASSERT_TRUE(make_dirs(at("elsewhere")) && write_file(at("elsewhere/effects.tsv"), "kept\n"));
  ASSERT_EQ(symlink(at("elsewhere").c_str(), at("quiz").c_str()), 0);
  ASSERT_TRUE(write_file(at("mine"), "x"));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(rename_path(at("quiz/effects.tsv"), at("quiz/effects-1.tsv")));
  EXPECT_FALSE(rename_path(at("mine"), at("quiz/mine")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "file refused: " + at("quiz/effects.tsv") + ": its folder is a link\n"
            "file refused: " + at("quiz/mine") + ": its folder is a link\n");
  EXPECT_EQ(entries(at("elsewhere")), std::vector<std::string>{"effects.tsv"});
  keep_away(at("kept"), "Permission denied");
  EXPECT_FALSE(rename_path(at("mine"), at("kept")));
  EXPECT_EQ(read_file(at("mine")), "x");
}

}  // namespace
}  // namespace platform
