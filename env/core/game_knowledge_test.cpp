/*
 * Tests the per-game memory files in a temporary games folder, with the wall clock pinned at kNow.
 * It covers folder naming, what a load reads, backs up, rotates and archives, and when a save
 * writes or holds the three tables. Most tests follow the order of calls a run makes: a load with
 * game_knowledge_files, then changes to memory or a game step through learn_effects, then
 * game_memory_files. Refused or planted files come from the hostile-file helpers. Tests that
 * expect refusals capture stdout so each log line can be matched or counted.
 */
#include "env/core/game_knowledge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

#include "env/core/effect_learning.h"
#include "env/core/evidence_rows.h"
#include "env/core/game_memory_testing.h"
#include "env/tmap/run_progress.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"

namespace env {
namespace {

using game_memory_testing::GameMemoryTest;
using game_memory_testing::kNow;
using vesk_testing::ScopedEnv;

// 21 days of 86400 seconds. A rule last used exactly this long before kNow is kept, and one a
// second older is archived.
constexpr int64_t kThreeWeeks = 1814400;

// The names in the folder, sorted.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  // The error_code overload makes a missing folder give an empty list instead of throwing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The last field is the use time that pruning compares with kNow; the fifth is a fixed time just
// before kNow.
std::string rule(const std::string& head, int64_t used) {
  return head + "\tit brought no reply\t2\t0\t" + std::to_string(kNow - 5) + "\t" + std::to_string(used) + "\n";
}

TEST(GameDirName, KeepsLoweredLettersDigitsUnderscoreAndDash) {
  struct Row {
    const char* name;
    const char* folder;
  };
  // The é bytes, the blank, the dots and the slash are all dropped, so no path part survives. A
  // name made only of dropped bytes gives "", which later means there is no game folder.
  const Row rows[] = {
      {"Mine-Bot 2!", "mine-bot2"},
      {"snake_CASE-9", "snake_case-9"},
      {"caf\xC3\xA9 ../x", "cafx"},
      {"!!! ?", ""},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(game_dir_name(row.name), row.folder) << row.name;
}

using GameKnowledgeFiles = GameMemoryTest;

TEST_F(GameKnowledgeFiles, LoadMakesTheFolderBacksUpAndPrunesUnusedRules) {
  const std::string dir = games.path + "/mine-bot2";
  ASSERT_TRUE(platform::make_dirs(dir));
  // The rows are dig at exactly three weeks (kept), a blank line, fish one second older
  // (archived), nap with only five fields and use time 5 (archived), and work used now (kept).
  const std::string rules = rule("skip !dig", kNow - kThreeWeeks) + "\n" + rule("skip !fish", kNow - kThreeWeeks - 1) +
                            "skip !nap\tno time\t1\t0\t5\n" + rule("skip !work", kNow);
  ASSERT_TRUE(platform::write_file(dir + "/rules.tsv", rules));
  ASSERT_TRUE(platform::write_file(dir + "/lessons.tsv", "start\t!work\tok\t+5 coins\t1\t0\t1\t1\n"));

  game_knowledge_files(games.path, "Mine-Bot 2!");

  const GameKnowledge& memory = game_knowledge();
  EXPECT_TRUE(memory.memory_on);
  EXPECT_EQ(memory.game_dir, dir);
  // Only dig and work remain in memory. The blank line is neither kept nor archived.
  EXPECT_EQ(memory.rules, rule("skip !dig", kNow - kThreeWeeks) + rule("skip !work", kNow));
  EXPECT_EQ(memory.lessons, "start\t!work\tok\t+5 coins\t1\t0\t1\t1\n");
  EXPECT_EQ(memory.catalog, "");
  // The backup is the byte copy as read, taken before pruning.
  EXPECT_EQ(content(dir + "/rules.bak.tsv"), rules);
  EXPECT_EQ(content(dir + "/lessons.bak.tsv"), memory.lessons);
  // A missing table still gets a backup, and it is empty.
  EXPECT_EQ(content(dir + "/catalog.bak.tsv"), "");
  const std::string now = std::to_string(kNow);
  // Each archived row gets the pinned time and the reason, in file order. The row keeps its own
  // LF.
  EXPECT_EQ(content(dir + "/archive.tsv"),
            now + "\tarchived: unused\t" + rule("skip !fish", kNow - kThreeWeeks - 1) + now +
                "\tarchived: unused\tskip !nap\tno time\t1\t0\t5\n");

  // The pruned table reaches the file with the next save, whole.
  EXPECT_EQ(content(dir + "/rules.tsv"), rules);
  game_memory_files();
  EXPECT_EQ(content(dir + "/rules.tsv"), memory.rules);
  EXPECT_EQ(content(dir + "/lessons.tsv"), memory.lessons);
  EXPECT_EQ(content(dir + "/catalog.tsv"), "");
  // Exactly the tables, their backups and the archive: no temporary file is left behind, and no
  // effects log is made.
  EXPECT_EQ(entries_of(dir), (std::vector<std::string>{"archive.tsv", "catalog.bak.tsv", "catalog.tsv",
                                                       "lessons.bak.tsv", "lessons.tsv", "rules.bak.tsv",
                                                       "rules.tsv"}));
}

TEST_F(GameKnowledgeFiles, FreshGameGetsItsFolderAndEmptyBackups) {
  const std::string root = games.path + "/not/yet";
  // Neither the root nor its parent exists yet; the load makes both, and the game folder too.
  game_knowledge_files(root, "Mine-Bot 2!");
  const std::string dir = root + "/mine-bot2";
  EXPECT_EQ(game_knowledge().game_dir, dir);
  // A load without a save writes only the backups. The tables appear only at the first save.
  EXPECT_EQ(entries_of(dir), (std::vector<std::string>{"catalog.bak.tsv", "lessons.bak.tsv", "rules.bak.tsv"}));
  EXPECT_EQ(content(dir + "/rules.bak.tsv"), "");
}

TEST_F(GameKnowledgeFiles, EffectsLogIsRenamedPastItsSize) {
  struct Row {
    const char* label;
    std::size_t bytes;  // 0: no effects.tsv
    bool renamed;
  };
  // The size boundary: 777000 bytes stays in place, and 777001 is renamed.
  const Row rows[] = {{"exactly 777000 bytes stays", 777000, false},
                      {"one byte more is renamed", 777001, true},
                      {"no log, nothing renamed", 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string dir = games.path + "/g";
    // Every row reuses folder "g", so it is wiped first.
    platform::remove_tree(dir);
    ASSERT_TRUE(platform::make_dirs(dir));
    const std::string log(row.bytes, 'e');
    if (row.bytes > 0) {
      ASSERT_TRUE(platform::write_file(dir + "/effects.tsv", log));
    }
    game_knowledge_files(games.path, "g");
    // The archive name carries the pinned second.
    const std::string rotated = dir + "/effects-" + std::to_string(kNow) + ".tsv";
    EXPECT_EQ(platform::file_exists(rotated), row.renamed);
    // The effects log remains only where it existed and was not renamed. A load never makes an
    // empty one.
    EXPECT_EQ(platform::file_exists(dir + "/effects.tsv"), row.bytes > 0 && !row.renamed);
    if (row.renamed) {
      EXPECT_EQ(content(rotated), log);
    }
  }
}

// A rotation never replaces an archive: two in one second, or one after the
// clock was set back onto a second that has its archive, keep every log.
TEST_F(GameKnowledgeFiles, ARotationNeverReplacesAnArchive) {
  const std::string dir = games.path + "/g";
  const std::string second = dir + "/effects-" + std::to_string(kNow);
  struct Row {
    const char* label;
    std::vector<std::string> there;  // archives of this second before the rotations
    int rotations;
    std::vector<std::string> archives;  // afterwards, each with its own log
  };
  const Row rows[] = {
      {"two rotations in one second", {}, 2, {second + ".tsv", second + "-2.tsv"}},
      {"three in one second", {}, 3, {second + ".tsv", second + "-2.tsv", second + "-3.tsv"}},
      {"the clock set back", {second + ".tsv"}, 1, {second + ".tsv", second + "-2.tsv"}},
      {"the clock set back twice", {second + ".tsv", second + "-2.tsv"}, 1,
       {second + ".tsv", second + "-2.tsv", second + "-3.tsv"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    platform::remove_tree(dir);
    ASSERT_TRUE(platform::make_dirs(dir));
    std::vector<std::string> logs;
    for (const std::string& archive : row.there) {
      // Each planted archive gets distinct bytes, so a replaced one would show in the comparison
      // below.
      logs.push_back("archived before " + std::to_string(logs.size()) + "\n");
      ASSERT_TRUE(platform::write_file(archive, logs.back()));
    }
    for (int n = 0; n < row.rotations; ++n) {
      // A distinct prefix plus 777001 bytes, so every load rotates it and each archive can be told
      // apart.
      logs.push_back("log " + std::to_string(n) + std::string(777001, 'e'));
      ASSERT_TRUE(platform::write_file(dir + "/effects.tsv", logs.back()));
      game_knowledge_files(games.path, "g");
    }
    ASSERT_EQ(logs.size(), row.archives.size());
    // Planted archives come first, then the rotations in order, so each name must hold exactly its
    // own log.
    for (std::size_t n = 0; n < logs.size(); ++n) EXPECT_EQ(content(row.archives[n]), logs[n]) << row.archives[n];
    EXPECT_FALSE(platform::file_exists(dir + "/effects.tsv"));
  }
}

TEST_F(GameKnowledgeFiles, NoGameMeansEmptyMemoryThatTouchesNothing) {
  struct Row {
    const char* label;
    bool with_root;
    const char* name;
  };
  // Each row leaves load without a game folder: an empty name, an empty root, or a name whose
  // folder name is empty.
  const Row rows[] = {{"empty name", true, ""}, {"empty games folder", false, "Mine"}, {"name of dropped bytes", true, "?! "}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Leftovers in every string, memory off and saves held, so the load must replace them all.
    game_knowledge() = GameKnowledge{"/somewhere", "c", "l", "r", "n", false, true};
    current_numbers() = "coins=5\n";
    game_knowledge_files(row.with_root ? games.path : "", row.name);
    const GameKnowledge& memory = game_knowledge();
    EXPECT_TRUE(memory.memory_on);
    // The concatenation is empty only if every string and the current numbers were all emptied.
    EXPECT_EQ(memory.game_dir + memory.catalog + memory.lessons + memory.rules + memory.need_list + current_numbers(),
              "");
    game_knowledge().rules = "skip !x\tno reply\t1\t0\t1\t1\n";
    game_memory_files();
    archive_rows("archived: unused", "skip !x\tno reply\t1\t0\t1\t1");
    // With no game folder, the save and the archive append make nothing anywhere under the games
    // folder.
    EXPECT_TRUE(entries_of(games.path).empty());
  }
}

TEST_F(GameKnowledgeFiles, UnreadableTableHoldsItsBackupAndEverySave) {
  const std::string dir = games.path + "/g";
  // A folder in place of rules.tsv exists but cannot be read as a table.
  ASSERT_TRUE(platform::make_dirs(dir + "/rules.tsv"));
  ASSERT_TRUE(platform::write_file(dir + "/rules.tsv/inside", "kept"));
  ASSERT_TRUE(platform::write_file(dir + "/rules.bak.tsv", "skip !a\told backup\t1\t0\t1\t1\n"));
  ASSERT_TRUE(platform::write_file(dir + "/catalog.tsv", "!work\t\t\tlive\tearn coins\t1\n"));

  game_knowledge_files(games.path, "g");
  // The unread table starts empty in memory, not from its backup.
  EXPECT_EQ(game_knowledge().rules, "");
  EXPECT_EQ(content(dir + "/catalog.bak.tsv"), "!work\t\t\tlive\tearn coins\t1\n");
  // A different catalogue in memory: if the save were not held, catalog.tsv would change.
  game_knowledge().catalog = "";
  game_knowledge().rules = "skip !b\tnew\t1\t0\t1\t1\n";
  game_memory_files();

  EXPECT_TRUE(platform::is_directory(dir + "/rules.tsv"));
  EXPECT_EQ(content(dir + "/rules.tsv/inside"), "kept");
  EXPECT_EQ(content(dir + "/rules.bak.tsv"), "skip !a\told backup\t1\t0\t1\t1\n");
  // The readable catalogue is unchanged, so the whole save was held, not only the rules.
  EXPECT_EQ(content(dir + "/catalog.tsv"), "!work\t\t\tlive\tearn coins\t1\n");
  EXPECT_FALSE(platform::file_exists(dir + "/lessons.tsv"));

  // Once the table can be read again, saving resumes.
  ASSERT_TRUE(platform::remove_tree(dir + "/rules.tsv"));
  // The table is now missing, which reads as empty, so this load holds nothing.
  game_knowledge_files(games.path, "g");
  game_knowledge().rules = "skip !b\tnew\t1\t0\t1\t1\n";
  game_memory_files();
  EXPECT_EQ(content(dir + "/rules.tsv"), "skip !b\tnew\t1\t0\t1\t1\n");
}

// Tables refused at the load (each a folder here) that the user puts back
// before a save: the save reads them again and, once none is refused, merges
// what the load learned into what they hold: a catalogue row by its command
// (the learned one wins), lesson and rule rows by their keys with their
// counts added, every other row of both sides kept. While one is still
// refused, every save is held.
TEST_F(GameKnowledgeFiles, TablesMendedBeforeTheSaveKeepTheGamesRowsAndTheLearnedOnes) {
  const std::string dir = games.path + "/g";
  for (const char* table : {"/catalog.tsv", "/lessons.tsv", "/rules.tsv"}) {
    // Each table is planted as a folder, so all three are refused at the load.
    ASSERT_TRUE(vesk_testing::plant_hostile(dir + table, vesk_testing::Hostile::directory, 0));
  }
  // Refusal lines go to stdout; capturing keeps them out of the test output until
  // GetCapturedStdout below.
  testing::internal::CaptureStdout();
  game_knowledge_files(games.path, "g");
  ASSERT_TRUE(game_knowledge().saves_held);
  const std::string now = std::to_string(kNow);
  GameKnowledge& knowledge = game_knowledge();
  knowledge.catalog = "!work\t\tlisting\tlive\tearn more\t" + now + "\n!fish\t\tlisting\tlive\tcatch fish\t" + now + "\n";
  // Learned rows are keyed by their first kLessonKeyWidth or kRuleKeyWidth fields.
  effect_row_update(knowledge.lessons, kLessonKeyWidth, "start\t!work\tok", "You got 5 coins", true);
  effect_row_update(knowledge.rules, kRuleKeyWidth, "skip !nap", "no reply", true);
  effect_row_update(knowledge.rules, kRuleKeyWidth, "cost !fish", "it costs 2", true);

  // The user's version has a stale !work and a !mine that memory never saw.
  const std::string users_catalog = "!work\t\told\tstale\tearn coins\t1\n!mine\t\told\tlive\tdig\t1\n";
  for (const auto& [name, text] :
       {std::pair<std::string, std::string>{"/catalog.tsv", users_catalog},
        {"/lessons.tsv", "start\t!work\tok\tYou got 3 coins\t2\t1\t5\t5\n"}}) {
    // The catalogue and lessons are mended; the rules stay a folder.
    ASSERT_TRUE(platform::remove_tree(dir + name));
    std::ofstream(dir + name) << text;
  }
  game_memory_files();
  EXPECT_EQ(content(dir + "/catalog.tsv"), users_catalog) << "held while the rules are refused";
  EXPECT_TRUE(platform::is_directory(dir + "/rules.tsv"));

  ASSERT_TRUE(platform::remove_tree(dir + "/rules.tsv"));
  // The mended rules already count skip !nap twice.
  std::ofstream(dir + "/rules.tsv") << "skip !nap\tno reply\t2\t0\t5\t5\n";
  game_memory_files();
  // Ends the capture; the refusal lines are not checked here.
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(game_knowledge().saves_held);
  // The learned !work replaces the user's row in its place, !mine is kept, and the learned !fish
  // is appended.
  EXPECT_EQ(content(dir + "/catalog.tsv"), "!work\t\tlisting\tlive\tearn more\t" + now + "\n!mine\t\told\tlive\tdig\t1\n" +
                                               "!fish\t\tlisting\tlive\tcatch fish\t" + now + "\n");
  // The count is 2 + 1 = 3, and the second count stays 1 since learning added none. The learned
  // text and the pinned times win.
  EXPECT_EQ(content(dir + "/lessons.tsv"), "start\t!work\tok\tYou got 5 coins\t3\t1\t" + now + "\t" + now + "\n");
  // skip !nap is 2 + 1 = 3; cost !fish is appended with its single count.
  EXPECT_EQ(content(dir + "/rules.tsv"),
            "skip !nap\tno reply\t3\t0\t" + now + "\t" + now + "\ncost !fish\tit costs 2\t1\t0\t" + now + "\t" + now + "\n");
}

// A table that is no regular file within its cap is refused with one line and
// held like an unreadable one: its backup stays, and no save writes over it.
TEST_F(GameKnowledgeFiles, AHostileTableIsRefusedAndNeverWrittenOver) {
  for (const char* table : {"catalog", "lessons", "rules"}) {
    for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
      const std::string game = std::string(table) + "-" + vesk_testing::hostile_name(kind);
      SCOPED_TRACE(game);
      // Each table and hostile kind pair gets its own game folder, so no case sees another's
      // files.
      const std::string dir = games.path + "/" + game;
      const std::string path = dir + "/" + table + ".tsv";
      const std::string backup = dir + "/" + table + ".bak.tsv";
      ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, kGameTableMaxBytes));
      ASSERT_TRUE(platform::write_file(backup, "old backup\n"));
      testing::internal::CaptureStdout();
      game_knowledge_files(games.path, game);
      // Exactly one refusal line, in the helper's wording for this kind and cap.
      EXPECT_EQ(testing::internal::GetCapturedStdout(), vesk_testing::refused_line(path, kind, kGameTableMaxBytes));
      EXPECT_TRUE(game_knowledge().saves_held);
      // Every table now differs from disk, so any unheld write would show.
      game_knowledge().catalog = game_knowledge().lessons = game_knowledge().rules = "new\n";
      game_memory_files();
      EXPECT_TRUE(vesk_testing::still_hostile(path, kind, kGameTableMaxBytes));
      EXPECT_EQ(content(backup), "old backup\n");
      // No temporary file: the held save never started a write.
      EXPECT_FALSE(platform::file_exists(path + ".tmp"));
    }
  }
}

// The files a load and a game step write or append besides the tables: what
// another program planted there gets one log line and is left as it stands,
// and the step still learns and saves its tables.
TEST_F(GameKnowledgeFiles, PlantedBackupsEffectsLogAndArchiveAreNeverWrittenThrough) {
  // The counter gives each file and kind pair a fresh game folder.
  int games_made = 0;
  for (const char* name : {"lessons.bak.tsv", "rules.bak.tsv", "catalog.bak.tsv", "effects.tsv", "archive.tsv"}) {
    for (vesk_testing::Hostile kind : vesk_testing::kEveryPlanted) {
      SCOPED_TRACE(std::string(name) + " " + vesk_testing::hostile_name(kind));
      const std::string game = "g" + std::to_string(++games_made);
      const std::string dir = games.path + "/" + game;
      const std::string path = dir + "/" + name;
      ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, 0));
      // One rule is stale, so the load also appends to archive.tsv.
      ASSERT_TRUE(platform::write_file(dir + "/rules.tsv", rule("skip !nap", kNow - kThreeWeeks - 1)));
      testing::internal::CaptureStdout();
      game_knowledge_files(games.path, game);
      std::string outcome;
      std::string note;
      // A game step that learns a lesson and saves. It passes even when its effects log or archive
      // is refused.
      learn_effects("!work", "", "You got 5 coins", "game", outcome, note);
      // One line across the load and the step, even for a file touched more than once.
      EXPECT_EQ(testing::internal::GetCapturedStdout(), vesk_testing::refused_line(path, kind, 0));
      EXPECT_EQ(outcome, "ok");
      EXPECT_TRUE(vesk_testing::still_hostile(path, kind, 0));
      // The tables are still written: a refused side file does not hold the save.
      EXPECT_EQ(content(dir + "/lessons.tsv"), game_knowledge().lessons);
      EXPECT_NE(game_knowledge().lessons, "");
    }
  }
}

// A game folder that is a link leads to another place: its tables are not
// read, nothing is written, made or appended there, and each file it refuses
// has one line.
TEST_F(GameKnowledgeFiles, ALinkedGameFolderIsNeitherReadNorWritten) {
  const platform::TempDir outside{"games-outside"};
  ASSERT_TRUE(platform::write_file(outside.path + "/rules.tsv", rule("skip !nap", kNow)));
  ASSERT_TRUE(platform::write_file(outside.path + "/catalog.tsv", "!work\t\t\tlive\tearn coins\t1\n"));
  // Long enough to be rotated, were it the game's own.
  const std::string effects(777001, 'e');
  ASSERT_TRUE(platform::write_file(outside.path + "/effects.tsv", effects));
  // The game folder itself is the link.
  ASSERT_EQ(::symlink(outside.path.c_str(), (games.path + "/g").c_str()), 0);
  testing::internal::CaptureStdout();
  game_knowledge_files(games.path, "g");
  std::string outcome;
  std::string note;
  learn_effects("!work", "", "You got 5 coins", "game", outcome, note);
  archive_rows("archived: unused", "row\n");
  game_memory_files();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(game_knowledge().rules, "") << "not read through the link";
  // Only the three files planted there: no backups, archive, rotation or tables were added.
  EXPECT_EQ(entries_of(outside.path), (std::vector<std::string>{"catalog.tsv", "effects.tsv", "rules.tsv"}))
      << "nothing written, made or renamed there";
  EXPECT_EQ(content(outside.path + "/effects.tsv"), effects);
  EXPECT_EQ(content(outside.path + "/rules.tsv"), rule("skip !nap", kNow));
  EXPECT_EQ(content(outside.path + "/catalog.tsv"), "!work\t\t\tlive\tearn coins\t1\n");
  const std::string dir = games.path + "/g";
  for (const char* name : {"catalog.tsv", "lessons.tsv", "rules.tsv", "effects.tsv", "archive.tsv"}) {
    const std::string line = "file refused: " + dir + "/" + name + ": its folder is a link\n";
    std::size_t count = 0;
    // Counts each refusal line across load, step, archive and save. Each of the five files is
    // refused once, however often it is touched.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << name << "\n" << log;
  }
}

// A games folder named by the setting is the user's choice of place: when it
// is a link, the game's memory is kept where it leads, saved and read again.
TEST_F(GameKnowledgeFiles, ALinkedGamesFolderOfTheSettingKeepsTheGamesMemory) {
  const platform::TempDir real{"games-real"};
  const std::string linked = games.path + "/linked-games";
  ASSERT_EQ(::symlink(real.path.c_str(), linked.c_str()), 0);
  // The setting names the link itself, and games_dir returns it as the place.
  ScopedEnv games_env("NEVO_GAMES_DIR", linked.c_str());
  testing::internal::CaptureStdout();
  game_knowledge_files(games_dir("nevo"), "quiz");
  game_knowledge().rules = rule("skip !nap", kNow);
  game_memory_files();
  // The second load reads back what the save wrote through the link.
  game_knowledge_files(games_dir("nevo"), "quiz");
  // Unlike a linked game folder, a linked games folder of the setting gives no refusal.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing refused";
  EXPECT_EQ(game_knowledge().rules, rule("skip !nap", kNow)) << "read back through the setting's link";
  EXPECT_EQ(content(real.path + "/quiz/rules.tsv"), rule("skip !nap", kNow));
}

TEST_F(GameKnowledgeFiles, GamesFolderIsMadeWithItsParents) {
  const std::string home = games.path + "/home";
  ScopedEnv home_env("HOME", home.c_str());
  {
    // An empty setting falls back to HOME; the bot name is lowered to make the folder name.
    ScopedEnv games_env("NEVO_GAMES_DIR", "");
    EXPECT_EQ(games_dir("KesTel"), home + "/.local/share/kestel/games");
    EXPECT_TRUE(platform::is_directory(home + "/.local/share/kestel/games"));
    struct stat info{};
    ASSERT_EQ(::stat((home + "/.local/share/kestel/games").c_str(), &info), 0);
    // Only the permission bits are compared: the folder is private to its owner.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  const std::string set = games.path + "/set/games";
  // A set value is used as given and made with its parents.
  ScopedEnv games_env("NEVO_GAMES_DIR", set.c_str());
  EXPECT_EQ(games_dir("KesTel"), set);
  EXPECT_TRUE(platform::is_directory(set));
}

TEST_F(GameKnowledgeFiles, ArchiveLineCarriesTimeReasonAndTheRow) {
  game_knowledge_files(games.path, "g");
  // The clock moves 9 seconds after the load, so the line shows the time of the append.
  game_memory_testing::pinned_seconds() = kNow + 9;
  archive_rows("demoted: new evidence contradicts it", "skip !x\tno reply\t1\t2\t3\t4");
  EXPECT_EQ(content(games.path + "/g/archive.tsv"),
            std::to_string(kNow + 9) + "\tdemoted: new evidence contradicts it\tskip !x\tno reply\t1\t2\t3\t4\n");
}

}  // namespace
}  // namespace env
