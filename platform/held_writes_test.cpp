#include "platform/held_writes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"

namespace platform {
namespace {

using vesk_testing::Hostile;

// A writer of lines: the held lines that a version lacks go after its own.
HeldMerge merge_lines(const std::string&, const std::string* now, std::string& held, std::string& version) {
  version = now != nullptr ? *now : std::string();
  bool lacking = false;
  for (std::size_t at = 0; at < held.size();) {
    const std::size_t end = held.find('\n', at);
    const std::string line = held.substr(at, end + 1 - at);
    if (version.find(line) == std::string::npos) {
      version += line;
      lacking = true;
    }
    at = end + 1;
  }
  return lacking ? HeldMerge::write : HeldMerge::done;
}

const HeldKind kLines{.max_bytes = 100, .merge = merge_lines};

std::string read_or_none(const std::string& path) { return read_file(path).value_or("<none>\n"); }

enum class Cause { dangling_root, fifo, folder, oversized, no_permission };
enum class Mend { write_over, remove_and_write, rename_over, link_to_a_good_file };

// Whatever refused the file (a root that leads nowhere: a disk mounted late;
// a FIFO; a folder; a file past its cap; no permission to read), the rows
// held for it are never written over it, and reach it once the user mends it,
// however: written over in place, removed and written again, a file renamed
// over it, a link to a good file put there (which the rewrite replaces,
// leaving the file it leads to alone). They are merged once into what stands
// there and let go at the next try, which finds them there; a later version
// without them does not get them again.
TEST(HeldWrites, HeldRowsReachTheirFileOnceItReadsAndAreLetGoOnceAVersionHoldsThem) {
  struct Case {
    const char* cause_label;
    Cause cause;
    std::optional<Hostile> kind;
  };
  const Case causes[] = {{"a root that leads nowhere", Cause::dangling_root, std::nullopt},
                         {"a FIFO", Cause::fifo, Hostile::fifo},
                         {"a folder", Cause::folder, Hostile::directory},
                         {"past its cap", Cause::oversized, Hostile::oversized},
                         {"no permission", Cause::no_permission, std::nullopt}};
  const std::pair<const char*, Mend> mends[] = {{"written over", Mend::write_over},
                                                {"removed and written", Mend::remove_and_write},
                                                {"renamed over", Mend::rename_over},
                                                {"a link to a good file", Mend::link_to_a_good_file}};
  const auto pass = [&](const Case& c, Mend mend) {
    TempDir temp{"held-writes"};
    const std::string root = temp.path + "/home";
    const std::string disk = temp.path + "/disk";
    vesk_testing::ScopedEnv home{"HOME", root.c_str()};
    const std::string path = root + "/data/file";
    const std::string good = temp.path + "/good";
    if (!write_file(good, "the user's\n")) return std::string("no good file\n");
    bool planted = true;
    switch (c.cause) {
      case Cause::dangling_root: planted = ::symlink(disk.c_str(), root.c_str()) == 0; break;
      case Cause::no_permission:
        planted = make_dirs(root + "/data") && write_file(path, "unread\n") && ::chmod(path.c_str(), 0) == 0;
        break;
      default: planted = vesk_testing::plant_hostile(path, *c.kind, kLines.max_bytes); break;
    }
    if (!planted) return std::string("not planted\n");
    std::string out;
    if (!file_refused(read_file_bounded(path, kLines.max_bytes).status)) out += "not refused; ";
    hold_rows(path, kLines) += "run's 1\n";
    const bool at_once = write_held(path);
    hold_rows(path, kLines) += "run's 2\n";
    write_all_held();
    const bool untouched = c.kind ? vesk_testing::still_hostile(path, *c.kind, kLines.max_bytes)
                         : c.cause == Cause::no_permission ? ::access(path.c_str(), R_OK) != 0
                                                           : !file_exists(disk);
    if (at_once || !untouched) out += "written while refused; ";

    // The user mends it, outside the program.
    const bool frees_the_name = mend == Mend::remove_and_write || mend == Mend::link_to_a_good_file ||
                                (mend == Mend::rename_over && c.cause == Cause::folder);
    if (c.cause == Cause::dangling_root) {
      if (!make_dirs(disk + "/data")) return std::string("no disk\n");
    } else if (frees_the_name) {
      if (!remove_tree(path)) return std::string("not removed\n");
    } else if (mend == Mend::write_over && c.cause == Cause::no_permission) {
      ::chmod(path.c_str(), 0644);
    } else if (mend == Mend::write_over && c.cause != Cause::oversized) {
      return std::string("n/a\n");  // a FIFO or a folder is never written over in place
    }
    switch (mend) {
      case Mend::write_over:
      case Mend::remove_and_write: std::ofstream(path, std::ios::trunc) << "the user's\n"; break;
      case Mend::rename_over:
        if (!write_file(path + ".new", "the user's\n") || std::rename((path + ".new").c_str(), path.c_str()) != 0)
          return std::string("not renamed\n");
        break;
      case Mend::link_to_a_good_file:
        if (::symlink(good.c_str(), path.c_str()) != 0) return std::string("not linked\n");
        break;
    }
    const bool let_go_at_once = write_held(path);
    out += "merged: " + read_or_none(path);
    const bool let_go = write_held(path);
    if (let_go_at_once || !let_go || held_rows(path) != nullptr) out += "not let go at the next try; ";
    std::ofstream(path, std::ios::trunc) << "the user's again\n";
    write_all_held();
    out += "then: " + read_or_none(path) + "good: " + read_or_none(good);
    return out;
  };

  std::string found;
  std::string expected;
  testing::internal::CaptureStdout();
  for (const Case& c : causes) {
    for (const auto& [mend_label, mend] : mends) {
      const std::string label = std::string(c.cause_label) + ", " + mend_label + ": ";
      std::string why;
      const std::optional<std::string> result =
          c.cause == Cause::no_permission ? vesk_testing::as_ordinary_user([&] { return pass(c, mend); }, &why)
                                          : std::optional<std::string>(pass(c, mend));
      found += label + result.value_or(why + "\n");
      const bool in_place_impossible = mend == Mend::write_over && (c.cause == Cause::fifo || c.cause == Cause::folder);
      const std::string merged = mend == Mend::link_to_a_good_file ? "run's 1\nrun's 2\n" : "the user's\nrun's 1\nrun's 2\n";
      expected += label + (in_place_impossible ? "n/a\n"
                                               : "merged: " + merged + "then: the user's again\ngood: the user's\n");
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(found, expected);
  forget_held();
}

// Lines for an appended file whose root leads nowhere are held, the newest
// within the kind's bound; once the root is there (a disk mounted late,
// without the file's folder), the folder is made as a first start makes it
// and the lines go in once, before the next line, with one line that counts
// the lines the bound let go.
TEST(HeldWrites, HeldLinesAreAppendedOnceTheirFolderCanBeMade) {
  TempDir temp{"held-lines"};
  const std::string root = temp.path + "/home";
  const std::string disk = temp.path + "/disk";
  vesk_testing::ScopedEnv home{"HOME", root.c_str()};
  ASSERT_EQ(::symlink(disk.c_str(), root.c_str()), 0);
  const std::string path = root + "/data/dwel/history";
  const HeldKind lines{.max_bytes = 20, .folder_mode = 0750, .append = true};
  testing::internal::CaptureStdout();
  for (const char* line : {"one 1\n", "two 22\n", "three 3\n", "four 4\n"}) append_or_hold(path, line, lines);
  write_all_held();
  EXPECT_FALSE(file_exists(disk));
  ASSERT_NE(held_rows(path), nullptr);
  EXPECT_EQ(*held_rows(path), "three 3\nfour 4\n") << "the newest whole lines within 20 bytes";

  ASSERT_TRUE(make_dirs(disk));
  append_or_hold(path, "five 5\n", lines);
  write_all_held();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_or_none(path), "three 3\nfour 4\nfive 5\n");
  EXPECT_EQ(held_rows(path), nullptr);
  EXPECT_EQ(file_mode(disk + "/data/dwel").value_or(0), 0750u);
  EXPECT_EQ(file_mode(disk + "/data").value_or(0), 0700u);
  EXPECT_EQ(log.find("write failed"), std::string::npos) << log;
  const std::string let_go = "file " + path + ": 2 records of the time it could not be written were let go, past the 20-byte hold\n";
  EXPECT_NE(log.find(let_go), std::string::npos) << log;
  EXPECT_EQ(log.find("let go"), log.rfind("let go")) << log;
  forget_held();
}

}  // namespace
}  // namespace platform
