#include "platform/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "platform/dir_listing.h"
#include "platform/file_roots.h"
#include "testing/folder_tree.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"

namespace platform {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using vesk_testing::Hostile;

class FileOpenTest : public testing::Test {
 protected:
  FileOpenTest() { forget_files_told(); }
  TempDir dir{"file-open"};
  std::string at(const std::string& name) const { return dir.path + "/" + name; }
};

const char* read_name(FileRead status) {
  switch (status) {
    case FileRead::ok: return "ok";
    case FileRead::missing: return "missing";
    case FileRead::not_regular: case FileRead::too_big: case FileRead::unreadable: return "refused";
  }
  return "?";
}

const char* status_name(FileOpened status) {
  switch (status) {
    case FileOpened::ok: return "ok";
    case FileOpened::missing: return "missing";
    case FileOpened::refused: return "refused";
  }
  return "?";
}

// Every kind of planted file under every access: refused without being
// opened for I/O (a FIFO would hold a blocking open), whether or not links
// are followed; a link is used only when followed on purpose and it leads to
// a regular file.
TEST_F(FileOpenTest, OnlyARegularFileIsOpenedAndALinkOnlyWhenFollowed) {
  struct Case {
    Hostile kind;
    FileLinks links;
    FileOpened status;
  };
  const Case cases[] = {
      {Hostile::fifo, FileLinks::refuse, FileOpened::refused},
      {Hostile::fifo, FileLinks::follow, FileOpened::refused},
      {Hostile::link_to_dev_zero, FileLinks::refuse, FileOpened::refused},
      {Hostile::link_to_dev_zero, FileLinks::follow, FileOpened::refused},
      {Hostile::directory, FileLinks::refuse, FileOpened::refused},
      {Hostile::directory, FileLinks::follow, FileOpened::refused},
      {Hostile::link_outside, FileLinks::refuse, FileOpened::refused},
      {Hostile::link_outside, FileLinks::follow, FileOpened::ok},
      {Hostile::dangling_link, FileLinks::refuse, FileOpened::refused},
      {Hostile::dangling_link, FileLinks::follow, FileOpened::refused},
  };
  for (FileAccess access : {FileAccess::read, FileAccess::append}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(vesk_testing::hostile_name(c.kind)) +
                   (c.links == FileLinks::follow ? ", followed" : ", refused") +
                   (access == FileAccess::read ? ", read" : ", append"));
      TempDir home("file-open-kinds");
      const std::string path = home.path + "/folder/file";
      ASSERT_TRUE(vesk_testing::plant_hostile(path, c.kind, 0));
      const OpenFile file = open_file(path, access, c.links);
      EXPECT_STREQ(status_name(file.status), status_name(c.status));
      EXPECT_EQ(file.fd >= 0, c.status == FileOpened::ok);
      if (c.status == FileOpened::refused) {
        EXPECT_EQ(file.why, "not a regular file");
      }
      EXPECT_TRUE(vesk_testing::still_hostile(path, c.kind, 0)) << "a dangling link's target is never made";
    }
  }
}

TEST_F(FileOpenTest, AWriterEmptiesOnlyARegularFileAndThenBlocks) {
  ASSERT_TRUE(write_file(at("f"), "old bytes"));
  OpenFile file = open_file(at("f"), FileAccess::write);
  ASSERT_EQ(file.status, FileOpened::ok);
  EXPECT_EQ(file.size, 9);
  EXPECT_EQ(fcntl(file.fd, F_GETFL) & O_NONBLOCK, 0) << "switched to blocking I/O";
  EXPECT_EQ(::close(file.release()), 0);
  EXPECT_EQ(read_file(at("f")), "");

  const OpenFile made = open_file(at("new"), FileAccess::append, FileLinks::refuse, 0600);
  ASSERT_EQ(made.status, FileOpened::ok);
  struct stat info{};
  ASSERT_EQ(::stat(at("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  EXPECT_EQ(open_file(at("missing"), FileAccess::read).status, FileOpened::missing);
  EXPECT_EQ(open_file(at("no/folder/file"), FileAccess::write).status, FileOpened::missing);
  EXPECT_EQ(open_file(at("f") + std::string(1, '\0'), FileAccess::write).status, FileOpened::missing);
  EXPECT_EQ(open_file(at("folder/"), FileAccess::write).status, FileOpened::missing);
}

TEST_F(FileOpenTest, AFolderWrittenIntoMustNotBeALink) {
  ASSERT_TRUE(make_dirs(at("real/sub")));
  ASSERT_EQ(symlink(at("real").c_str(), at("linked").c_str()), 0);
  const OpenFile refused = open_file(at("linked/file"), FileAccess::write);
  EXPECT_EQ(refused.status, FileOpened::refused);
  EXPECT_EQ(refused.why, "its folder is a link");
  EXPECT_FALSE(file_exists(at("real/file")));
  // Nor the folder that holds it: a store that is a link, with its tmap/.
  for (FileAccess access : {FileAccess::write, FileAccess::append, FileAccess::read}) {
    const OpenFile inside = open_file(at("linked/sub/file"), access);
    EXPECT_EQ(inside.status, FileOpened::refused);
    EXPECT_EQ(inside.why, "its folder is inside a link");
  }
  EXPECT_FALSE(file_exists(at("real/sub/file")));
  EXPECT_EQ(open_file(at("linked/file"), FileAccess::write, FileLinks::follow).status, FileOpened::ok);
  EXPECT_TRUE(file_exists(at("real/file")));
  // A linked folder is not the program's own: what lies there is not read
  // either, unless links are followed on purpose.
  const OpenFile unread = open_file(at("linked/file"), FileAccess::read);
  EXPECT_EQ(unread.status, FileOpened::refused);
  EXPECT_EQ(unread.why, "its folder is a link");
  EXPECT_EQ(open_file(at("linked/file"), FileAccess::read, FileLinks::follow).status, FileOpened::ok);
}

// What is there but cannot be opened is no missing file: it is refused with
// why, and a reader's failed open keeps the run away from the path. A file
// of mode 0200 can only be made unreadable for an ordinary user, so the table
// runs as one.
TEST_F(FileOpenTest, WhatCannotBeOpenedIsRefusedAndKeptAwayFrom) {
  const auto work = [] {
    TempDir home("file-open-unreadable");
    const std::string unreadable = home.path + "/unreadable";
    if (!write_file(unreadable, "kept\n") || ::chmod(unreadable.c_str(), 0200) != 0) return std::string("no setup");
    if (!write_file(home.path + "/plain", "x")) return std::string("no setup");
    // A folder that may be searched and written but not listed still serves.
    const std::string searched = home.path + "/searched";
    if (!make_dirs(searched) || !write_file(searched + "/file", "x") || ::chmod(searched.c_str(), 0300) != 0) {
      return std::string("no setup");
    }
    struct Case {
      std::string path;
      FileAccess access;
      FileLinks links;
    };
    const Case cases[] = {
        {unreadable, FileAccess::read, FileLinks::refuse},
        {unreadable, FileAccess::read, FileLinks::follow},
        {home.path + "/plain/file", FileAccess::write, FileLinks::refuse},
        {home.path + "/plain/file", FileAccess::read, FileLinks::refuse},
        {home.path + "/plain/file", FileAccess::read, FileLinks::follow},
        {home.path + "/missing", FileAccess::read, FileLinks::refuse},
        {searched + "/file", FileAccess::read, FileLinks::refuse},
        {searched + "/file", FileAccess::write, FileLinks::refuse},
    };
    std::string found;
    for (const Case& c : cases) {
      const OpenFile file = open_file(c.path, c.access, c.links);
      const std::string folder = path_name(path_folder(c.path));
      found += folder == "plain" || folder == "searched" ? folder + "/" + path_name(c.path) : path_name(c.path);
      found += std::string(c.access == FileAccess::read ? " read" : " write") +
               (c.links == FileLinks::follow ? " followed: " : ": ") + status_name(file.status) +
               (file.why.empty() ? "" : " (" + file.why + ")") + (kept_away(c.path) ? ", kept away" : "") + "\n";
    }
    ::chmod(unreadable.c_str(), 0600);
    ::chmod(searched.c_str(), 0700);
    return found + "bytes: " + read_file(unreadable).value_or("<none>");
  };
  std::string why;
  const std::optional<std::string> found = vesk_testing::as_ordinary_user(work, &why);
  ASSERT_TRUE(found.has_value()) << why;
  EXPECT_EQ(*found,
            "unreadable read: refused (Permission denied), kept away\n"
            "unreadable read followed: refused (Permission denied), kept away\n"
            "plain/file write: refused (its folder: Not a directory)\n"
            "plain/file read: refused (its folder: Not a directory), kept away\n"
            "plain/file read followed: refused (Not a directory), kept away\n"
            "missing read: missing\n"
            "searched/file read: ok\n"
            "searched/file write: ok\n"
            "bytes: kept\n");
}

// Each file is told once in the run, through one record for refusals and
// failed writes: a clean use in between does not make it new again (a store
// that may be read but not written meets its files' refusals at every beat).
TEST_F(FileOpenTest, AFileIsToldOnceInTheRun) {
  ASSERT_TRUE(write_file(at("x"), "x"));
  CaptureStdout();
  note_file_refused(at("x"), "not a regular file");
  note_file_refused(at("x"), "not a regular file");
  EXPECT_EQ(read_file(at("x")), "x");
  note_file_refused(at("x"), "outside its folder");
  note_file_failed(at("x"), "write failed: No space left on device");
  note_file_failed(at("y"), "write failed: No space left on device");
  note_file_refused(at("y"), "not a regular file");
  EXPECT_EQ(GetCapturedStdout(), "file refused: " + at("x") + ": not a regular file\nfile " + at("y") +
                                     ": write failed: No space left on device\n");
}

// The workspace rule: a name from outside text leads where its links lead,
// and that must be inside the folder.
TEST_F(FileOpenTest, ANameLeadsOnlyToWhatLiesInsideItsFolder) {
  const std::string ws = at("ws");
  ASSERT_TRUE(make_dirs(ws + "/sub"));
  ASSERT_TRUE(make_dirs(at("outside-dir")));
  ASSERT_TRUE(write_file(ws + "/notes.txt", "n"));
  ASSERT_TRUE(write_file(at("secret"), "s"));
  ASSERT_EQ(symlink("notes.txt", (ws + "/inward").c_str()), 0);
  ASSERT_EQ(symlink("sub", (ws + "/subdir-link").c_str()), 0);
  ASSERT_EQ(symlink(at("secret").c_str(), (ws + "/outward").c_str()), 0);
  ASSERT_EQ(symlink(at("outside-dir").c_str(), (ws + "/out-dir").c_str()), 0);
  ASSERT_EQ(symlink(at("nothing").c_str(), (ws + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("..", (ws + "/up").c_str()), 0);
  const std::string real_ws = [&] {
    char* resolved = ::realpath(ws.c_str(), nullptr);
    std::string out(resolved);
    ::free(resolved);
    return out;
  }();
  struct Case {
    const char* name;
    FileOpened status;
    std::string path;  // where it leads, when ok
    std::string why;   // of a refusal
  };
  const Case cases[] = {
      {"notes.txt", FileOpened::ok, real_ws + "/notes.txt", ""},
      {"inward", FileOpened::ok, real_ws + "/notes.txt", ""},
      {"new.txt", FileOpened::ok, real_ws + "/new.txt", ""},
      {"sub/new.txt", FileOpened::ok, real_ws + "/sub/new.txt", ""},
      {"subdir-link/new.txt", FileOpened::ok, real_ws + "/sub/new.txt", ""},
      {"nosub/new.txt", FileOpened::missing, "", ""},
      {"outward", FileOpened::refused, "", "outside its folder"},
      {"out-dir/new.txt", FileOpened::refused, "", "outside its folder"},
      {"up/secret", FileOpened::refused, "", "outside its folder"},
      {"up", FileOpened::refused, "", "outside its folder"},
      {"dangling", FileOpened::refused, "", "not a regular file"},
  };
  for (const Case& c : cases) {
    CaptureStdout();
    const InsidePath inside = resolve_inside(ws, c.name);
    const std::string log = GetCapturedStdout();
    EXPECT_STREQ(status_name(inside.status), status_name(c.status)) << c.name;
    EXPECT_EQ(inside.path, c.path) << c.name;
    EXPECT_EQ(log, c.why.empty() ? "" : "file refused: " + ws + "/" + c.name + ": " + c.why + "\n") << c.name;
  }

  ASSERT_EQ(symlink(ws.c_str(), at("ws-link").c_str()), 0);
  CaptureStdout();
  EXPECT_EQ(resolve_inside(at("ws-link"), "notes.txt").status, FileOpened::refused);
  EXPECT_EQ(GetCapturedStdout(), "file refused: " + at("ws-link") + "/notes.txt: its folder is a link\n");
  EXPECT_EQ(resolve_inside(at("no-such-ws"), "notes.txt").status, FileOpened::missing);
}

// Where the user keeps things is the user's: a HOME, a ~/.local/share, a data
// folder or a setting's folder that is a link is used as the folder it leads
// to, for every kind of open and for making folders there.
TEST_F(FileOpenTest, LinksAtOrAboveARootAreTheUsersAndFollowed) {
  const std::string real = at("real");
  struct Layout {
    const char* label;
    std::string home;       // HOME as set
    std::string link;       // the link planted, to `real`
    std::string data;       // the data folder, reached through the link
    std::string real_data;  // where it really is
  };
  const Layout layouts[] = {
      {"linked HOME", at("home-link"), at("home-link"), at("home-link/.local/share/nevo"),
       real + "/.local/share/nevo"},
      {"linked ~/.local", at("home"), at("home/.local"), at("home/.local/share/nevo"), real + "/share/nevo"},
      {"linked ~/.local/share", at("home"), at("home/.local/share"), at("home/.local/share/nevo"), real + "/nevo"},
      {"linked data folder", at("home"), at("home/.local/share/nevo"), at("home/.local/share/nevo"), real},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    ASSERT_TRUE(remove_tree(at("home")) && remove_tree(at("home-link")) && remove_tree(real));
    ASSERT_TRUE(make_dirs(real));
    ASSERT_TRUE(make_dirs(path_folder(layout.link)));
    ASSERT_EQ(symlink(real.c_str(), layout.link.c_str()), 0);
    vesk_testing::ScopedEnv home{"HOME", layout.home.c_str()};
    CaptureStdout();
    EXPECT_TRUE(make_dirs(layout.data + "/orlem/tmap"));
    EXPECT_TRUE(write_file_atomic(layout.data + "/orlem/tmap/tmap.tsv", "row\n"));
    EXPECT_TRUE(write_file(layout.data + "/ids", "a 5\n"));
    EXPECT_TRUE(append_file(layout.data + "/orlem/pending.tsv", "q\n"));
    EXPECT_TRUE(rename_path(layout.data + "/ids", layout.data + "/orlem/ids"));
    EXPECT_EQ(read_file(layout.data + "/orlem/tmap/tmap.tsv"), "row\n");
    EXPECT_EQ(list_directory_sorted(layout.data + "/orlem", FileLinks::refuse),
              (std::vector<std::string>{"ids", "pending.tsv", "tmap"}));
    EXPECT_EQ(GetCapturedStdout(), "") << "nothing refused";
    EXPECT_EQ(read_file(layout.real_data + "/orlem/ids"), "a 5\n") << "kept where the link leads";
  }

  ASSERT_TRUE(make_dirs(real + "/quiz"));
  ASSERT_EQ(symlink(real.c_str(), at("games").c_str()), 0);
  vesk_testing::ScopedEnv games{"NEVO_GAMES_DIR", at("games").c_str()};
  ASSERT_EQ(folder_setting("NEVO_GAMES_DIR"), at("games"));
  EXPECT_TRUE(write_file_atomic(at("games/quiz/rules.tsv"), "rule\n")) << "a linked games folder";
  EXPECT_EQ(read_file(real + "/quiz/rules.tsv"), "rule\n");
  name_root("NEVO_GAMES_DIR", "");
}

// A root, or any folder on its way, that is a link leading nowhere (a disk
// not mounted yet) is there all the same: the root is refused, never taken
// for missing, for every kind of use, with one line per file, and nothing is
// made past that link.
TEST_F(FileOpenTest, ARootOrAFolderAboveItThatIsADanglingLinkIsRefused) {
  struct Layout {
    const char* label;
    std::string link;  // planted, to what is not there
    std::string home;  // HOME as set
    std::string root;  // the folder the files are kept in
    const char* games_dir;  // NEVO_GAMES_DIR, when the root is that setting's
  };
  const Layout layouts[] = {
      {"HOME", at("home-link"), at("home-link"), at("home-link/.local/share/nevo"), nullptr},
      {"~/.local", at("home/.local"), at("home"), at("home/.local/share/nevo"), nullptr},
      {"~/.local/share", at("home/.local/share"), at("home"), at("home/.local/share/nevo"), nullptr},
      {"the data folder", at("home/.local/share/nevo"), at("home"), at("home/.local/share/nevo"), nullptr},
      {"above a setting's folder", at("mnt"), at("home"), at("mnt/games"), "mnt/games"},
  };
  const std::string dangling = "a folder on its way is a link that leads nowhere";
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    forget_files_told();
    ASSERT_TRUE(remove_tree(at("home")) && remove_tree(at("home-link")) && remove_tree(at("mnt")));
    ASSERT_TRUE(make_dirs(at("home")) && make_dirs(path_folder(layout.link)));
    ASSERT_EQ(symlink(at("not-mounted/data").c_str(), layout.link.c_str()), 0);
    vesk_testing::ScopedEnv home{"HOME", layout.home.c_str()};
    vesk_testing::ScopedEnv games{"NEVO_GAMES_DIR", layout.games_dir ? at(layout.games_dir).c_str() : nullptr};
    (void)folder_setting("NEVO_GAMES_DIR");
    const std::string before = vesk_testing::folder_tree(dir.path);
    const std::string ids = layout.root + "/ids";
    for (FileAccess access : {FileAccess::read, FileAccess::write, FileAccess::append}) {
      const OpenFile file = open_file(ids, access);
      EXPECT_STREQ(status_name(file.status), "refused");
      EXPECT_EQ(file.why, dangling);
    }
    CaptureStdout();
    EXPECT_EQ(read_file(ids), std::nullopt);
    EXPECT_FALSE(write_file(ids, "a 5\n"));
    EXPECT_FALSE(append_file(ids, "a 5\n"));
    EXPECT_FALSE(write_file_atomic(ids, "a 5\n"));
    EXPECT_FALSE(rename_path(ids, layout.root + "/ids.old"));
    EXPECT_FALSE(make_dirs(layout.root + "/orlem/tmap"));
    EXPECT_FALSE(list_directory(layout.root, FileLinks::refuse).has_value());
    EXPECT_EQ(GetCapturedStdout(), "file refused: " + ids + ": " + dangling + "\nfile refused: " + layout.root +
                                       "/orlem/tmap: " + dangling + "\nfile refused: " + layout.root + ": " +
                                       dangling + "\n");
    EXPECT_EQ(vesk_testing::folder_tree(dir.path), before) << "made past the link";
  }
  (void)folder_setting("NEVO_GAMES_DIR");

  // A file named with links followed on purpose (a setting's file) is not
  // missing either when a folder on its way leads nowhere.
  ASSERT_EQ(symlink(at("not-mounted/etc").c_str(), at("etc").c_str()), 0);
  const OpenFile token = open_file(at("etc/token"), FileAccess::read, FileLinks::follow);
  EXPECT_STREQ(status_name(token.status), "refused");
  EXPECT_EQ(token.why, dangling);
  EXPECT_STREQ(status_name(open_file(at("home/token"), FileAccess::read, FileLinks::follow).status), "missing");
  CaptureStdout();
  EXPECT_FALSE(write_file(at("etc/written"), "t", 0600, FileLinks::follow));
  EXPECT_EQ(GetCapturedStdout(), "file refused: " + at("etc/written") + ": " + dangling + "\n");
  EXPECT_FALSE(file_exists(at("not-mounted")));
}

// A file whose read was refused, its root's link leading nowhere included,
// is kept away from for the run: once the link leads somewhere (a disk
// mounted after the program started) or the linked folder is mended, no
// rewrite puts a fresh file in place of the user's, while an append, which
// loses nothing, goes on. A folder that is plainly missing is not kept away.
TEST_F(FileOpenTest, AFileRefusedAtItsFirstReadIsNeverRewrittenOnceItsFolderIsThere) {
  const std::string data = at("home/.local/share/nevo");
  struct Layout {
    const char* label;
    std::string link;  // planted before the read (to `target`), and made a folder after it
    std::string target;
    std::string file;
    const char* read;   // the first read's status
    const char* after;  // what the rewrites did once the folder is there
  };
  const Layout layouts[] = {
      {"the data folder mounted late", data, at("disk/nevo"), data + "/ids", "refused", "user's\n+appended\n"},
      {"~/.local/share mounted late", at("home/.local/share"), at("disk/share"), data + "/heartbeat.seen", "refused",
       "user's\n+appended\n"},
      {"HOME mounted late", at("home-link"), at("disk/home"), at("home-link/.local/share/nevo/orlem/pending.tsv"),
       "refused", "user's\n+appended\n"},
      {"a linked store mended", data + "/orlem", at("disk/store"), data + "/orlem/facts.tsv", "refused",
       "user's\n+appended\n"},
      {"a data folder plainly missing", "", "", data + "/env/users", "missing", "fresh\n+appended\n"},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    ASSERT_TRUE(remove_tree(at("home")) && remove_tree(at("home-link")) && remove_tree(at("disk")));
    ASSERT_TRUE(make_dirs(at("home")) && make_dirs(at("disk")));
    const bool linked = !layout.link.empty();
    if (linked) {
      ASSERT_TRUE(make_dirs(path_folder(layout.link)));
      ASSERT_EQ(symlink(layout.target.c_str(), layout.link.c_str()), 0);
    }
    vesk_testing::ScopedEnv home{"HOME", layout.link == at("home-link") ? at("home-link").c_str() : at("home").c_str()};
    CaptureStdout();
    const FileRead first = read_file_bounded(layout.file, 100).status;
    GetCapturedStdout();
    EXPECT_STREQ(read_name(first), layout.read);
    if (layout.label == std::string("a linked store mended")) {
      ASSERT_EQ(::unlink(layout.link.c_str()), 0);
      ASSERT_TRUE(make_dirs(layout.link));
    } else if (linked) {
      ASSERT_TRUE(make_dirs(layout.target));
    }
    std::error_code made;
    std::filesystem::create_directories(path_folder(layout.file), made);
    ASSERT_FALSE(made) << made.message();
    if (linked) {
      std::ofstream(layout.file) << "user's\n";  // the user's, as it was on the disk
    }
    CaptureStdout();
    (void)write_file_atomic(layout.file, "fresh\n");
    (void)write_file(layout.file, "fresh\n");
    const bool appended = append_file(layout.file, "+appended\n");
    GetCapturedStdout();
    EXPECT_TRUE(appended);
    EXPECT_EQ(read_file_bounded(layout.file, 100, FileLinks::follow).bytes, layout.after);
  }
}

// Below a root every name is the program's: a link at any depth, however the
// path spells its way there, is refused for reads, writes, appends, listings,
// folders made and renames, and nothing lands where it points.
TEST_F(FileOpenTest, ALinkAnywhereBelowARootIsRefused) {
  struct Case {
    const char* label;
    std::string link;  // planted, to `outside`
    std::string path;  // the file used
    std::string why;
  };
  // Each case in a HOME of its own: a path refused once stays refused (and
  // kept away from) for the rest of the run.
  const auto cases_in = [](const std::string& data) {
    return std::vector<Case>{
        {"the store", data + "/orlem", data + "/orlem/facts.tsv", "its folder is a link"},
        {"tmap/ in the store", data + "/orlem/tmap", data + "/orlem/tmap/tmap.tsv", "its folder is a link"},
        {"the store, two down", data + "/orlem", data + "/orlem/tmap/tmap.tsv", "its folder is inside a link"},
        {"three down", data + "/orlem/skills/a", data + "/orlem/skills/a/b/c/facts.tsv",
         "its folder is inside a link"},
        {"spelled with .", data + "/orlem", data + "/orlem/./facts.tsv", "its folder is a link"},
        {"spelled with ..", data + "/orlem/tmap", data + "/orlem/tmap/../tmap/tmap.tsv",
         "its folder is inside a link"},
        {"back out through ..", data + "/orlem", data + "/orlem/../orlem/x/../facts.tsv",
         "its folder is inside a link"},
        {"above its root", data + "/orlem", data + "/../nevo/orlem/facts.tsv",
         "its \"..\" leads above the folder it is kept in"},
    };
  };
  const std::size_t count = cases_in("").size();
  for (std::size_t n = 0; n < count; ++n) {
    const std::string home_dir = at("home-" + std::to_string(n));
    const std::string data = home_dir + "/.local/share/nevo";
    const std::string outside = at("outside-" + std::to_string(n));
    const Case c = cases_in(data)[n];
    SCOPED_TRACE(c.label);
    vesk_testing::ScopedEnv home{"HOME", home_dir.c_str()};
    ASSERT_TRUE(make_dirs(outside + "/tmap") && make_dirs(outside + "/x") && make_dirs(outside + "/b/c"));
    ASSERT_TRUE(make_dirs(path_folder(c.link)));
    ASSERT_EQ(symlink(outside.c_str(), c.link.c_str()), 0);
    ASSERT_TRUE(write_file(outside + "/facts.tsv", "kept\n") && write_file(outside + "/tmap/tmap.tsv", "kept\n") &&
                write_file(outside + "/b/c/facts.tsv", "kept\n"));
    for (FileAccess access : {FileAccess::read, FileAccess::write, FileAccess::append}) {
      const OpenFile file = open_file(c.path, access);
      EXPECT_STREQ(status_name(file.status), "refused");
      EXPECT_EQ(file.why, c.why);
    }
    CaptureStdout();
    EXPECT_FALSE(write_file_atomic(c.path, "new\n"));
    EXPECT_FALSE(list_directory(path_folder(c.path), FileLinks::refuse).has_value());
    EXPECT_FALSE(make_dirs(path_folder(c.path) + "/made"));
    EXPECT_FALSE(rename_path(c.path, data + "/moved"));
    const std::string log = GetCapturedStdout();
    EXPECT_EQ(log.find("file refused: " + c.path + ": " + c.why + "\n"), 0u) << log;
    EXPECT_EQ(read_file(outside + "/facts.tsv"), "kept\n");
    EXPECT_EQ(read_file(outside + "/tmap/tmap.tsv"), "kept\n");
    EXPECT_EQ(read_file(outside + "/b/c/facts.tsv"), "kept\n");
    EXPECT_FALSE(file_exists(outside + "/made") || file_exists(outside + "/tmap/made") ||
                 file_exists(outside + "/b/c/made"));
  }
}

// The descriptors this process holds.
std::size_t open_descriptors() {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// Every walk from a root closes each folder it passed, on every road: opened,
// made, refused on the way, led back by "..", or found missing. An agent
// walks for every file of every message, so one descriptor kept per step
// would run it out of descriptors within hours.
TEST_F(FileOpenTest, AWalkLeavesNoDescriptorOpen) {
  const std::string data = at("home/.local/share/nevo");
  ASSERT_TRUE(make_dirs(data + "/orlem/tmap") && make_dirs(at("outside")));
  ASSERT_EQ(symlink(at("outside").c_str(), (data + "/linked").c_str()), 0);
  ASSERT_EQ(symlink(at("nothing").c_str(), at("home/.local/share/gone").c_str()), 0);
  vesk_testing::ScopedEnv home{"HOME", at("home").c_str()};
  const std::string tmap = data + "/orlem/tmap/tmap.tsv";
  const std::function<void()> uses[] = {
      [&] { (void)make_dirs(data + "/orlem/tmap/deep/er"); },
      [&] { (void)write_file_atomic(tmap, "row\n"); },
      [&] { (void)write_file(data + "/orlem/../orlem/./tmap/plain", "x"); },
      [&] { (void)append_file(tmap, "row\n"); },
      [&] { (void)read_file(tmap); },
      [&] { (void)read_file(data + "/orlem/missing/file"); },
      [&] { (void)read_file(data + "/linked/x/file"); },
      [&] { (void)read_file(at("home/.local/share/gone/ids")); },
      [&] { (void)read_file(data + "/../../../../home/.local/share/nevo/ids"); },
      [&] { (void)list_directory(data + "/orlem", FileLinks::refuse); },
      [&] { (void)rename_path(data + "/orlem/tmap/plain", data + "/orlem/plain"); },
      [&] { (void)rename_path(data + "/orlem/plain", data + "/orlem/tmap/plain"); },
      [&] { (void)resolve_inside(data + "/orlem", "tmap/tmap.tsv"); },
      [&] { (void)open_folder_of(tmap); },
  };
  CaptureStdout();
  for (const auto& use : uses) use();  // whatever is opened once and kept (the log, say) is there before counting
  const std::size_t before = open_descriptors();
  for (int round = 0; round < 20; ++round) {
    for (const auto& use : uses) use();
  }
  const std::size_t after = open_descriptors();
  GetCapturedStdout();
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace platform
