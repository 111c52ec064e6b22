#include "skarvel/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "env/claims/claim_list.h"
#include "env/claims/claims_review.h"
#include "env/core/effect_learning.h"
#include "env/core/evidence_rows.h"
#include "env/core/game_knowledge.h"
#include "env/critic/pending_turns.h"
#include "env/tmap/tmap_table.h"
#include "model/persona_notes.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/tsv_escape.h"
#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/cube_open.h"
#include "orlem/vorn3d/cube_test_support.h"
#include "orlem/vorn3d/outcome_commit.h"
#include "orlem/vorn3d/texel_cube.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "skarvel/heartbeat.h"
#include "skarvel/history_restore.h"
#include "skarvel/id_lists.h"
#include "skarvel/message_intake.h"
#include "skarvel/session/module_globals.h"
#include "skarvel/session_state.h"
#include "skarvel/users_list.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"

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

enum class Refusal { dangling_home, planted, no_permission };

// What refuses a file's read: a HOME that leads nowhere is the disk mounted
// late; a FIFO, a folder or a file past its cap stands where the file should
// be; a file the run may not read is there with mode 000.
struct Cause {
  const char* label;
  Refusal refusal;
  vesk_testing::Hostile kind = vesk_testing::Hostile::fifo;  // what is planted
};
const Cause kRefusalCauses[] = {{"HOME leads nowhere", Refusal::dangling_home},
                                {"a FIFO", Refusal::planted, vesk_testing::Hostile::fifo},
                                {"a folder", Refusal::planted, vesk_testing::Hostile::directory},
                                {"past its cap", Refusal::planted, vesk_testing::Hostile::oversized},
                                {"no permission to read", Refusal::no_permission}};

// The ground of one pass of the tables below: HOME in a fresh folder (a link
// to a disk that is not there yet when HOME leads nowhere), the settings and
// the session as a run has them, and what a restart reads.
struct StatePass {
  explicit StatePass(const Cause& cause)
      : disk(temp.path + "/disk"),
        home(cause.refusal == Refusal::dangling_home ? temp.path + "/home" : disk),
        linked(cause.refusal != Refusal::dangling_home || ::symlink(disk.c_str(), home.c_str()) == 0),
        home_env("HOME", home.c_str()),
        data(data_dir_for(home, "Nevo")),
        store(data + "/orlem") {
    settings.home_dir = home;
    settings.bot_name = "Nevo";
    restarted = settings;
  }
  platform::TempDir temp{"datadir-state"};
  std::string disk;
  std::string home;
  bool linked;
  ScopedEnv home_env;
  ScopedEnv root_env{"VESK_AI_ROOT", nullptr};
  std::string data;
  std::string store;
  AgentSettings settings;
  AgentSettings restarted;
  RarorSession session;
  StateFiles again;
  std::string text;
};

// One file of the agent's in a pass, with what the run does to it and what
// a restart reads of it.
struct StateFile {
  const char* label;
  std::string path;
  std::size_t cap;
  std::string users;                     // what the user puts there; empty: nothing of the user's
  std::function<void()> start;           // the run's first read
  std::function<void(int)> write;        // the run's own change, 0 to 2
  std::function<std::string()> restart;  // what a new run reads of it
  std::string kept;                      // the user's rows and all the run's, once each
  std::string runs = {};                 // the run's alone: its file in place of a link, or with nothing put back
  bool appended = false;  // never rewritten, so a link put there is no mend; read from its end, so no size refuses it
};

void load_game(const StatePass& pass) { env::game_knowledge_files(pass.data + "/games", "g"); }

// The rows of a game's table as "<key> <confirmations>, ", for key_width.
std::string evidence_rows(std::string_view table, std::size_t key_width) {
  std::string rows;
  for (std::string_view row : orlem::split_at(table, '\n')) {
    const std::vector<std::string_view> fields = orlem::split_at(row, '\t');
    if (fields.size() < key_width + 2) continue;
    for (std::size_t field = 0; field < key_width; ++field) rows += std::string(fields[field]) + " ";
    rows += std::string(fields[key_width + 1]) + ", ";
  }
  return rows;
}

// The files whose rows each of the run's writes 0 to 2 adds one to (or moves
// on, for the seen ids): the session's ids, heartbeat.seen and env/users, the
// store's pending queue and style notes, a game's catalogue.
std::vector<StateFile> files_of_rows(StatePass& p, const std::string& now) {
  return {
      {"ids", p.data + "/ids", kIdsFileCap, "a 502\nm 9\n", [] {},
       [&p](int n) {
         p.session.answered_ids.push_back(600 + n);
         merge_and_save_id_lists(p.settings.ids_path, p.session.answered_ids, p.session.own_ids,
                                 p.session.own_seen_ids);
       },
       [&p] {
         std::string ids;
         for (const int64_t id : p.again.answered_ids) ids += " " + std::to_string(id);
         for (const int64_t id : p.again.own_seen_ids) ids += " m" + std::to_string(id);
         return ids;
       },
       " 502 600 601 602 m9", " 600 601 602"},
      {"heartbeat.seen", p.data + "/heartbeat.seen", kSeenFileCap, "general 700\ndev 3\n", [] {},
       [&p](int n) {
         if (channels.empty()) channels = {{"general", 600}, {"dev", 5}};
         channels[0].last_seen_id = std::max<int64_t>(channels[0].last_seen_id, 600 + n);
         heartbeat_save_seen(p.session, p.settings);
       },
       [&p] { return p.again.seen_text; }, "general 700\ndev 5\n", "general 602\ndev 5\n"},
      {"env/users", p.data + "/env/users", kUsersFileCap, "rollbot\n", [] {},
       [&p](int n) {
         const char* names[] = {"dicebot", "coinbot", "cardbot"};
         users_list_add(p.session.users_text, p.settings.users_path, names[n], "Nevo");
       },
       [&p] { return p.again.users_text; }, "rollbot\ndicebot\ncoinbot\ncardbot\n", "dicebot\ncoinbot\ncardbot\n"},
      {"pending.tsv", p.store + "/pending.tsv", env::kPendingMaxFileBytes,
       "lee\t" + now + "\tchat\tearlier question\tearlier reply\t\n",
       [&p] {
         std::string& t = p.text;
         (void)env::critic_pending_take(p.store, "sam", env::kPendingMaxAgeSeconds, t, t, t, t);
       },
       [&p](int n) {
         const char* keys[] = {"sam", "kim", "ann"};
         env::critic_pending_write(p.store, keys[n], "chat", "question", "reply", "");
       },
       [&p] {
         std::string keys;
         for (const char* key : {"lee", "sam", "kim", "ann"}) {
           std::string q;
           if (env::critic_pending_take(p.store, key, env::kPendingMaxAgeSeconds, q, q, q, q)) keys += key;
         }
         return keys;
       },
       "leesamkimann", "samkimann"},
      {"personas.tsv", p.store + "/personas.tsv", model::kPersonaNotesFileBytes, "lee\tStay calm.\t3\t1700000000\n",
       [&p] {
         int64_t turn = 0;
         (void)model::persona_note_read(p.store, "sam", p.text, turn);
       },
       [&p](int n) {
         const char* users[] = {"sam", "kim", "ann"};
         model::save_style_note(p.store, users[n], "Keep it short.", 1);
       },
       [&p] {
         std::string notes;
         for (const char* user : {"lee", "sam", "kim", "ann"}) {
           int64_t turn = 0;
           std::string note;
           if (model::persona_note_read(p.store, user, note, turn)) notes += std::string(user) + ": " + note + " ";
         }
         return notes;
       },
       "lee: Stay calm. sam: Keep it short. kim: Keep it short. ann: Keep it short. ",
       "sam: Keep it short. kim: Keep it short. ann: Keep it short. "},
      {"a game's catalog.tsv", p.data + "/games/g/catalog.tsv", env::kGameTableMaxBytes,
       "!work\t\told\tlive\tearn coins\t1\n", [&p] { load_game(p); },
       [now](int n) {
         const char* commands[] = {"!fish", "!dig", "!swim"};
         env::game_knowledge().catalog += std::string(commands[n]) + "\t\tlisting\tlive\tlearned\t" + now + "\n";
         env::game_memory_files();
       },
       [&p] {
         load_game(p);
         std::string commands;
         for (std::string_view row : orlem::split_at(env::game_knowledge().catalog, '\n')) {
           if (!row.empty()) commands += std::string(row.substr(0, row.find('\t'))) + " ";
         }
         return commands;
       },
       "!work !fish !dig !swim ", "!fish !dig !swim "},
  };
}

// What stands there while it is refused.
bool plant_refusal(const Cause& cause, const StateFile& file) {
  if (cause.refusal == Refusal::planted) return vesk_testing::plant_hostile(file.path, cause.kind, file.cap);
  return platform::make_dirs(platform::path_folder(file.path)) && platform::write_file(file.path, "unread\n") &&
         ::chmod(file.path.c_str(), 0) == 0;
}

// Whether it still stands there as planted, the disk still not there.
bool still_refused(const Cause& cause, const StateFile& file, const std::string& disk) {
  struct stat info {};
  switch (cause.refusal) {
    case Refusal::dangling_home: return !platform::file_exists(disk);
    case Refusal::planted: return vesk_testing::still_hostile(file.path, cause.kind, file.cap);
    case Refusal::no_permission:
      return ::lstat(file.path.c_str(), &info) == 0 && (info.st_mode & 07777) == 0 && info.st_size == 7;
  }
  return false;
}

// A line for a failed write told, and for each line of a file told more than once.
std::string told_amiss(const std::string& log) {
  std::string amiss;
  if (log.find("write failed") != std::string::npos) amiss += "told a failed write: " + log;
  std::map<std::string, int> told;
  for (std::size_t at = log.find("file "); at != std::string::npos; at = log.find("file ", at + 1)) {
    ++told[log.substr(at, log.find('\n', at) - at)];
  }
  for (const auto& [line, count] : told) {
    if (count > 1) amiss += "told " + std::to_string(count) + " times: " + line + "\n";
  }
  return amiss;
}

// The state files' part of a beat.
void beat(StatePass& p) {
  heartbeat_save_seen(p.session, p.settings);
  merge_and_save_id_lists(p.settings.ids_path, p.session.answered_ids, p.session.own_ids, p.session.own_seen_ids);
  users_list_take_mended(p.session.users_text, p.settings.users_path, p.settings.bot_name);
  platform::write_all_held();
}

// Each cause's passes, the one that may not read as an ordinary user: a
// pass gives a line for each thing amiss, or "n/a".
void for_each_refusal(const std::function<std::string(const Cause&)>& pass, const std::string& trace = {}) {
  for (const Cause& cause : kRefusalCauses) {
    SCOPED_TRACE(std::string(cause.label) + trace);
    std::string why;
    const std::optional<std::string> found =
        cause.refusal == Refusal::no_permission ? vesk_testing::as_ordinary_user([&] { return pass(cause); }, &why)
                                                : std::optional<std::string>(pass(cause));
    ASSERT_TRUE(found.has_value()) << why;
    if (*found != "n/a") {
      EXPECT_EQ(*found, "");
    }
  }
}

// Every file the agent reads and later rewrites from what it holds: the
// session's state files (and owner.json, which nothing writes), the store's
// pending queue, thought map and style notes, a game's tables, and a texel
// face of a cube opened while its file was refused (trennit keeps its chat
// thought map and faces by the same code). Each is refused at its first
// read, for each cause (a HOME that leads nowhere is the disk mounted late);
// the run's write while it is refused leaves it as it stands. The user then
// mends it in two steps, a save of the run between them: the planted thing
// is removed (the disk comes, empty), the run writes the file afresh, and
// only then the user's own file is written there. After one more write of
// the run, what a restart reads holds the user's rows and every row the run
// wrote, the ones written while the file was refused and the ones it wrote
// afresh included. A face is the one file that keeps only what the run
// learned once the face could be read: an outcome scores the texel the spine
// read, which was an empty stand-in while the file was refused.
TEST(DataDirMendedFiles, EveryFileRefusedAtItsFirstReadKeepsTheUsersRowsAndTheRunsOnceMended) {
  const std::string now = std::to_string(platform::wall_unix_seconds());
  constexpr int64_t face = 1;
  constexpr int64_t users_texel = face * orlem::kTexelsPerFace + 5 * orlem::kSlotsPerCell;
  const auto run_texel = [](int n) { return face * orlem::kTexelsPerFace + (7 + 2 * n) * orlem::kSlotsPerCell; };
  std::string users_face = "VRN3";
  for (int64_t i = 0; i < orlem::kTexelsPerFace; ++i) {
    users_face += i == users_texel % orlem::kTexelsPerFace ? orlem::cube_test::texel_file_bytes(9, 35, 100, 5000)
                                                           : orlem::cube_test::texel_file_bytes(0, 17, 0, 0);
  }

  // One cause's pass: a line for each file that a restart reads otherwise
  // than its row says it keeps, then a line for anything else amiss.
  for_each_refusal([&](const Cause& cause) {
    StatePass p(cause);
    if (!p.linked) return std::string("no link");
    const std::string cube = p.store + "/vorn3d";
    env::GameKnowledge& game = env::game_knowledge();
    std::vector<StateFile> files = files_of_rows(p, now);
    const std::vector<StateFile> own = {
        {"owner.json", p.data + "/owner.json", 64 * 1024, "{\"id\":812}", [] {}, [](int) {},
         [&] { return std::to_string(p.restarted.owner_id); }, "812"},
        {"tmap.tsv", p.store + "/tmap/tmap.tsv", env::kTmapMaxFileBytes, "chat\thello\tgreet\t3\t0\t1700000000\n",
         [&] {
           env::TmapTable table;
           (void)env::tmap_load(p.store + "/tmap", table);
         },
         [&](int n) {
           const char* causes_said[] = {"hi", "bye", "yo"};
           env::tmap_record(p.store + "/tmap", "chat", causes_said[n], "greet", true, 0);
         },
         [&] {
           env::TmapTable table;
           std::string causes_kept;
           if (env::tmap_load(p.store + "/tmap", table)) {
             for (const env::TmapRow& row : table.rows) causes_kept += " " + std::string(table.text(row.cause));
           }
           return causes_kept;
         },
         " hello hi bye yo"},
        {"a game's lessons.tsv", p.data + "/games/g/lessons.tsv", env::kGameTableMaxBytes,
         "start\t!work\tok\tYou got 3 coins\t2\t1\t5\t5\n", [&] { load_game(p); },
         [&](int n) {
           const char* keys[] = {"start\t!work\tok", "start\t!fish\tok", "start\t!work\tok"};
           env::effect_row_update(game.lessons, env::kLessonKeyWidth, keys[n], "learned", true);
           env::game_memory_files();
         },
         [&] {
           load_game(p);
           return evidence_rows(game.lessons, env::kLessonKeyWidth);
         },
         "start !work ok 4, start !fish ok 1, "},
        {"a game's rules.tsv", p.data + "/games/g/rules.tsv", env::kGameTableMaxBytes,
         "skip !nap\tno reply\t2\t0\t" + now + "\t" + now + "\n", [&] { load_game(p); },
         [&](int n) {
           const char* keys[] = {"skip !nap", "cost !work", "skip !run"};
           env::effect_row_update(game.rules, env::kRuleKeyWidth, keys[n], "learned", true);
           env::game_memory_files();
         },
         [&] {
           load_game(p);
           return evidence_rows(game.rules, env::kRuleKeyWidth);
         },
         "skip !nap 3, cost !work 1, skip !run 1, "},
        {"a texel face", orlem::face_file_path(cube, face), orlem::kFaceFileBytes, users_face,
         [&] {
           orlem::texel_cube_forget_open();
           orlem::texel_cube_open(cube);
         },
         [&](int n) {
           orlem::texel_outcome_apply(run_texel(n), true);
           orlem::write_turn_faces(cube, face, run_texel(n));
         },
         [&] {
           orlem::reset_texel_grid(cube);
           std::string scores = "user's key " + std::to_string(orlem::tmu_fetch(users_texel).key) + ", scores";
           for (int n = 0; n < 3; ++n) scores += " " + std::to_string(orlem::tmu_fetch(run_texel(n)).score);
           return scores;
         },
         "user's key 9, scores 0 0 350"},
    };
    files.insert(files.end(), own.begin(), own.end());

    testing::internal::CaptureStdout();
    std::string amiss;
    if (cause.refusal != Refusal::dangling_home) {
      for (const StateFile& file : files) {
        if (!plant_refusal(cause, file)) amiss += std::string("not planted: ") + file.label + "\n";
      }
    }
    p.session = session_from_state_files(open_data_dir(p.settings));
    for (const StateFile& file : files) file.start();
    for (const StateFile& file : files) file.write(0);
    for (const StateFile& file : files) {
      if (!still_refused(cause, file, p.disk)) amiss += std::string("written over while refused: ") + file.label + "\n";
    }
    // The user mends them, outside the program: the planted things go (the
    // disk comes), the run saves, then the user's files are put there.
    for (const StateFile& file : files) {
      if (cause.refusal != Refusal::dangling_home) (void)platform::remove_tree(file.path);
      std::error_code made;
      std::filesystem::create_directories(platform::path_folder(p.disk + file.path.substr(p.home.size())), made);
    }
    for (const StateFile& file : files) file.write(1);
    for (const StateFile& file : files) std::ofstream(file.path, std::ios::binary | std::ios::trunc) << file.users;
    for (const StateFile& file : files) file.write(2);
    const std::string log = testing::internal::GetCapturedStdout();
    p.again = open_data_dir(p.restarted);
    std::string found;
    for (const StateFile& file : files) {
      const std::string read = file.restart();
      if (read != file.kept) found += std::string(file.label) + ": " + read + " (kept should be: " + file.kept + ")\n";
    }
    amiss += told_amiss(log);
    channels.clear();
    orlem::texel_cube_forget_open();
    orlem::reset_texel_grid("");
    return found + amiss;
  });
}

// Every file whose writer holds rows in memory while it is refused (the
// session's ids, heartbeat.seen and env/users, the store's pending queue,
// thought map and style notes, a game's catalogue, lessons, rules and claims,
// the chat history's appends, the cube's faces), refused by each cause, then
// mended at each moment: before the next turn, after the last turn (the next
// beat finds it), just before the stop, and away and back twice; by a write
// over it, by removing it and writing it again, by renaming a file over it, by
// a link to a good file (which the run's file replaces, leaving the good file
// alone), or by removing it and putting nothing back (a disk that comes empty:
// the folders the program makes in it are made then). After the stop and a
// restart each file holds the user's rows and the run's once each, counts
// counted once, and the cube, which the user never had, its seed whole.
TEST(DataDirHeldRows, RowsHeldForARefusedFileReachItOnceWhateverTheMendAndTheMoment) {
  enum class Moment { before_next_turn, after_last_turn, just_before_stop, twice };
  const std::pair<const char*, Moment> moments[] = {{"mended before the next turn", Moment::before_next_turn},
                                                    {"mended after the last turn", Moment::after_last_turn},
                                                    {"mended just before the stop", Moment::just_before_stop},
                                                    {"away, back, away, back", Moment::twice}};
  enum class Mend { write_over, remove_and_write, rename_over, link, nothing_back };
  const std::pair<const char*, Mend> mends[] = {{"by a write", Mend::write_over},
                                                {"by rm and a write", Mend::remove_and_write},
                                                {"by a rename over it", Mend::rename_over},
                                                {"by a link to a good file", Mend::link},
                                                {"by rm, nothing put back", Mend::nothing_back}};
  const std::string now = std::to_string(platform::wall_unix_seconds());
  // A texel of face 5 that the seed leaves empty, beside the trap.
  orlem::texel_cube_forget_open();
  orlem::texel_cube_open("");
  int64_t texel = -1;
  for (int64_t cell = 5 * orlem::kCellsPerFace; texel < 0 && cell < orlem::kCubeCells; ++cell) {
    if (orlem::texel_is_empty(orlem::tmu_fetch(cell * orlem::kSlotsPerCell))) texel = cell * orlem::kSlotsPerCell;
  }
  ASSERT_GE(texel, 0);
  constexpr int64_t anchor = orlem::kAnchorCell * orlem::kSlotsPerCell;

  // One pass: a line for each file that a restart reads otherwise than it
  // should, then one for anything else amiss; "n/a" when the mend cannot be
  // made to what the cause planted.
  const auto pass = [&](const Cause& cause, Moment moment, Mend mend) {
    const bool planted = cause.refusal == Refusal::planted;
    if (mend == Mend::write_over && planted && cause.kind != vesk_testing::Hostile::oversized) {
      return std::string("n/a");  // a FIFO or a folder is never written over in place
    }
    StatePass p(cause);
    if (!p.linked) return std::string("no link");
    const std::string cube = p.store + "/vorn3d";
    const std::string game_dir = p.data + "/games/g";
    env::GameKnowledge& game = env::game_knowledge();
    const auto intake = [&](int64_t id) {
      const std::optional<platform::JsonValue> root = platform::json_parse(
          R"({"channelCode":"general","message":{"id":)" + std::to_string(id) +
          R"(,"user_id":2,"username":"sam","content":"hello there"}})");
      if (root) (void)take_in_message(p.session, p.settings, intake_heartbeat, *root, ReactionPick{}, FrameSender{});
    };
    // Commits that count are the ones made once the face could be read.
    const int commits_seen = moment == Moment::before_next_turn ? 1 : moment == Moment::twice ? 2 : 0;
    const std::string cube_kept = "anchor 1 80500, trap 9 79000, texel " + std::to_string(350 * commits_seen);
    std::vector<StateFile> files = files_of_rows(p, now);
    const std::vector<StateFile> own = {
        {"tmap.tsv", p.store + "/tmap/tmap.tsv", env::kTmapMaxFileBytes, "chat\thello\tgreet\t3\t0\t1700000000\n",
         [&] {
           env::TmapTable table;
           (void)env::tmap_load(p.store + "/tmap", table);
         },
         [&](int) { env::tmap_record(p.store + "/tmap", "chat", "hello", "greet", true, 0); },
         [&] {
           env::TmapTable table;
           std::string rows;
           if (env::tmap_load(p.store + "/tmap", table)) {
             for (const env::TmapRow& row : table.rows) {
               rows += std::string(table.text(row.cause)) + " " + std::to_string(row.worked) + " ";
             }
           }
           return rows;
         },
         "hello 6 ", "hello 3 "},
        {"a game's lessons.tsv", game_dir + "/lessons.tsv", env::kGameTableMaxBytes,
         "start\t!work\tok\tYou got 3 coins\t2\t1\t5\t5\n", [&] { load_game(p); },
         [&](int) {
           env::effect_row_update(game.lessons, env::kLessonKeyWidth, "start\t!work\tok", "learned", true);
           env::game_memory_files();
         },
         [&] {
           load_game(p);
           return evidence_rows(game.lessons, env::kLessonKeyWidth);
         },
         "start !work ok 5, ", "start !work ok 3, "},
        {"a game's rules.tsv", game_dir + "/rules.tsv", env::kGameTableMaxBytes,
         "skip !nap\tno reply\t2\t0\t" + now + "\t" + now + "\n", [&] { load_game(p); },
         [&](int) {
           env::effect_row_update(game.rules, env::kRuleKeyWidth, "skip !nap", "learned", true);
           env::game_memory_files();
         },
         [&] {
           load_game(p);
           return evidence_rows(game.rules, env::kRuleKeyWidth);
         },
         "skip !nap 5, ", "skip !nap 3, "},
        {"a game's claims.tsv", game_dir + "/claims.tsv", env::kClaimsFileMaxBytes,
         "Working pays three coins every single time\trun !work twice\topen\t0\t0\t1700000000\n",
         [&] {
           env::ClaimList list;
           (void)env::claims_file(game_dir, list);
         },
         [&](int n) {
           const char* ideas[] = {"Fishing needs a rod before any catch", "Tunnels drain stamina quickly underground",
                                  "Swimming across rivers earns nothing"};
           env::claims_update(game_dir, std::string("NEW: ") + ideas[n] + " | TEST: try it and watch the coins");
         },
         [&] {
           env::ClaimList list;
           std::string ideas;
           if (env::claims_file(game_dir, list)) {
             for (const env::Claim& claim : list.claims) ideas += std::string(list.idea(claim)) + ". ";
           }
           return ideas;
         },
         "Working pays three coins every single time. Fishing needs a rod before any catch. Tunnels drain stamina "
         "quickly underground. Swimming across rivers earns nothing. ",
         "Fishing needs a rod before any catch. Tunnels drain stamina quickly underground. Swimming across rivers "
         "earns nothing. "},
        {"chan_hist.jsonl", p.data + "/dwel/chan_hist.jsonl", 0,
         "{\"i\":1,\"c\":\"general\",\"l\":\"lee: earlier\",\"o\":0}\n",
         [&] {
           // As the link set-up makes it, and reads the history from it.
           p.session.chan_hist_path = orlem::dwel_dir("Nevo") + "/chan_hist.jsonl";
           restore_chan_hist(p.session.chan_hist_path, p.session, "Nevo");
         },
         [&](int n) { intake(600 + n); },
         [&] {
           std::string ids;
           const std::string history = platform::read_file(p.session.chan_hist_path).value_or("");
           for (std::string_view line : orlem::split_at(history, '\n')) {
             if (line.starts_with("{\"i\":")) ids += " " + std::string(line.substr(5, line.find(',') - 5));
           }
           return ids;
         },
         " 1 600 601 602", " 600 601 602", true},
        {"the cube's face 5", orlem::face_file_path(cube, 5), orlem::kFaceFileBytes, "",
         [&] {
           orlem::texel_cube_forget_open();
           orlem::texel_cube_open(cube);
         },
         [&](int) {
           orlem::texel_outcome_apply(texel, true);
           orlem::write_turn_faces(cube, 5, texel);
         },
         [&] {
           orlem::reset_texel_grid(cube);
           std::string read;
           for (const auto& [name, at] : {std::pair<const char*, int64_t>{"anchor", anchor},
                                         {"trap", orlem::kTrapTexelIndex}}) {
             const orlem::Texel t = orlem::tmu_fetch(at);
             read += std::string(name) + " " + std::to_string(t.key) + " " + std::to_string(t.score) + ", ";
           }
           return read + "texel " + std::to_string(orlem::tmu_fetch(texel).score);
         },
         cube_kept, cube_kept},
    };
    files.insert(files.end(), own.begin(), own.end());

    const auto in_play = [&](const StateFile& file) {
      return !(file.appended && planted && cause.kind == vesk_testing::Hostile::oversized);
    };
    const auto good_file = [&](const StateFile& file) { return p.temp.path + "/good-" + platform::path_name(file.path); };
    // The user's mend, outside the program: false when it could not be made.
    const auto mend_file = [&](const StateFile& file) {
      const std::string& path = file.path;
      std::error_code made;
      // What is planted goes first, unless the mend puts the file over it:
      // a write over it in place, or a rename over it (not over a folder).
      const bool over_it = !file.users.empty() &&
                           (mend == Mend::write_over ||
                            (mend == Mend::rename_over && !(planted && cause.kind == vesk_testing::Hostile::directory)));
      if (cause.refusal == Refusal::dangling_home) {
        std::filesystem::create_directories(p.disk, made);  // the disk comes
      } else if (!over_it) {
        if (!platform::remove_tree(path)) return false;
      } else if (mend == Mend::write_over && cause.refusal == Refusal::no_permission) {
        ::chmod(path.c_str(), 0644);
      }
      if (file.users.empty() || mend == Mend::nothing_back) return true;
      std::filesystem::create_directories(platform::path_folder(path), made);
      switch (mend) {
        case Mend::write_over:
        case Mend::remove_and_write: std::ofstream(path, std::ios::binary | std::ios::trunc) << file.users; return true;
        case Mend::rename_over:
          std::ofstream(path + ".new", std::ios::binary) << file.users;
          return std::rename((path + ".new").c_str(), path.c_str()) == 0;
        case Mend::link:
          return platform::write_file(good_file(file), file.users) && ::symlink(good_file(file).c_str(), path.c_str()) == 0;
        case Mend::nothing_back: return true;
      }
      return false;
    };
    // Away again and back, as the cause takes it away: the disk goes and
    // comes, the file is set aside for the planted thing and put back, or its
    // permission taken and given.
    const auto away_and_back = [&](bool away) {
      if (cause.refusal == Refusal::dangling_home) {
        const std::string gone = p.disk + ".away";
        return away ? std::rename(p.disk.c_str(), gone.c_str()) == 0 : std::rename(gone.c_str(), p.disk.c_str()) == 0;
      }
      bool done = true;
      for (const StateFile& file : files) {
        if (!in_play(file)) continue;
        const std::string saved = file.path + ".saved";
        if (cause.refusal == Refusal::no_permission) {
          done = ::chmod(file.path.c_str(), away ? 0 : 0644) == 0 && done;
        } else if (away) {
          done = std::rename(file.path.c_str(), saved.c_str()) == 0 && plant_refusal(cause, file) && done;
        } else {
          done = platform::remove_tree(file.path) && std::rename(saved.c_str(), file.path.c_str()) == 0 && done;
        }
      }
      return done;
    };
    const auto turn = [&](int n) {
      for (const StateFile& file : files) file.write(n);
    };

    testing::internal::CaptureStdout();
    std::string amiss;
    if (cause.refusal != Refusal::dangling_home) {
      for (const StateFile& file : files) {
        if (in_play(file) && !plant_refusal(cause, file)) amiss += std::string("not planted: ") + file.label + "\n";
      }
    }
    p.session = session_from_state_files(open_data_dir(p.settings));
    p.session.self_id = 1;
    for (const StateFile& file : files) file.start();
    turn(0);
    if (moment != Moment::twice) turn(1);
    if (moment == Moment::after_last_turn || moment == Moment::just_before_stop) turn(2);
    for (const StateFile& file : files) {
      if (in_play(file) && !still_refused(cause, file, p.disk)) {
        amiss += std::string("written over while refused: ") + file.label + "\n";
      }
    }
    for (const StateFile& file : files) {
      if (in_play(file) && !mend_file(file)) amiss += std::string("not mended: ") + file.label + "\n";
    }
    switch (moment) {
      case Moment::before_next_turn: turn(2); break;
      case Moment::after_last_turn: beat(p); break;
      case Moment::just_before_stop: break;
      case Moment::twice:
        beat(p);
        if (!away_and_back(true)) amiss += "not taken away again\n";
        turn(1);
        turn(2);
        if (!away_and_back(false)) amiss += "not put back\n";
        break;
    }
    heartbeat_stop(p.session, p.settings);
    const std::string log = testing::internal::GetCapturedStdout();

    // A new run: nothing the last one held is left but what reached the files.
    platform::forget_held();
    orlem::texel_cube_forget_open();
    p.again = open_data_dir(p.restarted);
    std::string found;
    for (const StateFile& file : files) {
      if (!in_play(file)) continue;
      const std::string read = file.restart();
      const bool runs_alone = mend == Mend::link || mend == Mend::nothing_back;
      const std::string& should = runs_alone ? file.runs : file.kept;
      if (read != should) found += std::string(file.label) + ": " + read + " (should be: " + should + ")\n";
      if (mend == Mend::link && !file.users.empty() &&
          platform::read_file(good_file(file)).value_or("<none>") != file.users) {
        found += std::string(file.label) + ": the good file the link led to changed\n";
      }
    }
    for (int64_t face = 0; face < orlem::kCubeFaces; ++face) {
      if (!platform::file_exists(orlem::face_file_path(cube, face))) found += "no face " + std::to_string(face) + "\n";
    }
    amiss += told_amiss(log);
    channels.clear();
    orlem::texel_cube_forget_open();
    orlem::reset_texel_grid("");
    return found + amiss;
  };

  for (const auto& [moment_label, moment] : moments) {
    for (const auto& [mend_label, mend] : mends) {
      for_each_refusal([&](const Cause& cause) { return pass(cause, moment, mend); },
                       std::string(", ") + moment_label + ", " + mend_label);
    }
  }
}

// The sorted pieces of a list of ", "-ended items.
std::string sorted_items(const std::string& items) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < items.size();) {
    const std::size_t end = items.find(", ", at);
    pieces.push_back(items.substr(at, end - at));
    at = end == std::string::npos ? items.size() : end + 2;
  }
  std::sort(pieces.begin(), pieces.end());
  std::string out;
  for (const std::string& piece : pieces) out += piece + ", ";
  return out;
}

// A game's three tables are one save. Each is refused in turn at the game's
// load (a FIFO, a folder, past its cap, a file the run may not read) while
// the game learns a catalogue row, a lesson and a rule at each of its three
// moves, and the user mends it (removes what stands there and writes their
// table again) before the next move, after the last move (a beat follows),
// once another game was loaded (then this one is loaded again), just before
// the stop, or never. After the stop and a restart every table
// holds the user's rows and the run's once each, counts counted once, with
// no more move after the mend; where the refusal never ended, the user's
// tables stand as they were and the stop tells once for each of the three
// that its held rows were not kept.
TEST(DataDirHeldRows, AGamesTablesAreOneSaveHeldWhileOneIsRefusedAndWrittenWholeOnceItReads) {
  enum class Moment { before_next_move, after_last_move, game_left, just_before_stop, never };
  const std::pair<const char*, Moment> moments[] = {{"mended before the next move", Moment::before_next_move},
                                                    {"mended after the last move", Moment::after_last_move},
                                                    {"mended once the game was left, then loaded", Moment::game_left},
                                                    {"mended just before the stop", Moment::just_before_stop},
                                                    {"never mended", Moment::never}};
  const std::string now = std::to_string(platform::wall_unix_seconds());
  struct Table {
    const char* name;
    std::string users;
    std::string kept;  // the user's rows and the run's once each
    std::string users_alone;
  };
  const Table tables[] = {
      {"catalog", "!work\t\told\tlive\tearn coins\t1\n", "!dig !fish !swim !work ", "!work "},
      {"lessons", "start\t!work\tok\tYou got 3 coins\t2\t1\t5\t5\n",
       "start !dig ok 1, start !fish ok 1, start !work ok 3, ", "start !work ok 2, "},
      {"rules", "skip !nap\tno reply\t2\t0\t" + now + "\t" + now + "\n", "skip !dig 1, skip !nap 3, skip !swim 1, ",
       "skip !nap 2, "},
  };
  env::GameKnowledge& game = env::game_knowledge();
  // What a load reads of each table, in the order of `tables`.
  const auto read_tables = [&](StatePass& p) {
    load_game(p);
    std::string commands;
    std::vector<std::string> names;
    for (std::string_view row : orlem::split_at(game.catalog, '\n')) {
      if (!row.empty()) names.emplace_back(row.substr(0, row.find('\t')));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) commands += name + " ";
    return std::vector<std::string>{commands, sorted_items(evidence_rows(game.lessons, env::kLessonKeyWidth)),
                                    sorted_items(evidence_rows(game.rules, env::kRuleKeyWidth))};
  };
  const auto move = [&](int n) {
    const char* commands[] = {"!fish", "!dig", "!swim"};
    const char* lessons[] = {"start\t!fish\tok", "start\t!work\tok", "start\t!dig\tok"};
    const char* rules[] = {"skip !dig", "skip !nap", "skip !swim"};
    game.catalog += std::string(commands[n]) + "\t\tlisting\tlive\tlearned\t" + now + "\n";
    env::effect_row_update(game.lessons, env::kLessonKeyWidth, lessons[n], "learned", true);
    env::effect_row_update(game.rules, env::kRuleKeyWidth, rules[n], "learned", true);
    env::game_memory_files();
  };
  const std::string not_kept = ": what the run held for it was not kept";

  // One pass: a line for each table that a restart reads otherwise than it
  // should, then one for anything else amiss.
  const auto pass = [&](const Cause& cause, const Table& refused, Moment moment) {
    if (cause.refusal == Refusal::dangling_home) return std::string("n/a");  // all three at once: the table above
    StatePass p(cause);
    const std::string game_dir = p.data + "/games/g";
    std::string amiss;
    for (const Table& table : tables) {
      if (!platform::make_dirs(game_dir) || !platform::write_file(game_dir + "/" + table.name + ".tsv", table.users)) {
        amiss += std::string("not written: ") + table.name + "\n";
      }
    }
    StateFile file;
    file.path = game_dir + "/" + refused.name + ".tsv";
    file.cap = env::kGameTableMaxBytes;
    if (!platform::remove_tree(file.path) || !plant_refusal(cause, file)) amiss += "not planted\n";
    const auto mend = [&] {
      if (!platform::remove_tree(file.path) || !(std::ofstream(file.path, std::ios::binary) << refused.users)) {
        amiss += "not mended\n";
      }
    };

    testing::internal::CaptureStdout();
    p.session = session_from_state_files(open_data_dir(p.settings));
    load_game(p);
    move(0);
    move(1);
    if (moment == Moment::before_next_move) mend();
    move(2);
    if (!still_refused(cause, file, p.disk) && moment != Moment::before_next_move) {
      amiss += "written over while refused\n";
    }
    if (moment == Moment::after_last_move) {
      mend();
      beat(p);
    }
    if (moment == Moment::game_left) {
      env::game_knowledge_files(p.data + "/games", "h");
      mend();
      load_game(p);
    }
    if (moment == Moment::just_before_stop) mend();
    heartbeat_stop(p.session, p.settings);
    const std::string log = testing::internal::GetCapturedStdout();

    platform::forget_held();
    const std::vector<std::string> read = read_tables(p);
    std::string found;
    for (std::size_t t = 0; t < std::size(tables); ++t) {
      const Table& table = tables[t];
      const bool unread = moment == Moment::never && &table == &refused;
      const std::string should = moment == Moment::never ? (unread ? "" : table.users_alone) : table.kept;
      if (read[t] != should) found += std::string(table.name) + ": " + read[t] + " (should be: " + should + ")\n";
      const std::string line = "file " + game_dir + "/" + table.name + ".tsv" + not_kept;
      const std::size_t told = log.find(line);
      const bool told_twice = told != std::string::npos && log.find(line, told + 1) != std::string::npos;
      if ((told != std::string::npos) != (moment == Moment::never) || told_twice) {
        found += std::string(table.name) + ": told not kept otherwise than once where never mended:\n" + log;
      }
    }
    platform::forget_held();
    return found + amiss + told_amiss(log);
  };

  for (const Table& refused : tables) {
    for (const auto& [moment_label, moment] : moments) {
      for_each_refusal([&](const Cause& cause) { return pass(cause, refused, moment); },
                       std::string(", ") + refused.name + " refused, " + moment_label);
    }
  }
}

// The history heard while the data folder is away is held within its bound,
// the newest records first: 10,000 messages while the disk is not there let
// the oldest go, and once the disk comes the beat writes the rest and tells
// in one line how many were let go. An absence that never ends is told at
// the stop, once, with the count of records not kept.
TEST(DataDirHeldRows, TheHistorysHoldTellsOnceHowManyRecordsOfAnAbsenceItLetGo) {
  StatePass p(kRefusalCauses[0]);
  ASSERT_TRUE(p.linked);
  const std::string words(160, 'w');
  const auto intake = [&](int64_t id) {
    const std::optional<platform::JsonValue> root = platform::json_parse(
        R"({"channelCode":"general","message":{"id":)" + std::to_string(id) +
        R"(,"user_id":2,"username":"sam","content":"hello )" + words + R"("}})");
    ASSERT_TRUE(root.has_value());
    (void)take_in_message(p.session, p.settings, intake_heartbeat, *root, ReactionPick{}, FrameSender{});
  };
  const auto lines_with = [](const std::string& log, std::string_view part) {
    std::vector<std::string> lines;
    for (std::string_view line : orlem::split_at(log, '\n')) {
      if (line.find(part) != std::string_view::npos) lines.emplace_back(line);
    }
    return lines;
  };
  testing::internal::CaptureStdout();
  p.session = session_from_state_files(open_data_dir(p.settings));
  p.session.self_id = 1;
  p.session.chan_hist_path = orlem::dwel_dir("Nevo") + "/chan_hist.jsonl";
  restore_chan_hist(p.session.chan_hist_path, p.session, "Nevo");
  constexpr int64_t kHeard = 10000;
  for (int64_t id = 1; id <= kHeard; ++id) intake(id);
  ASSERT_TRUE(platform::make_dirs(p.disk));  // the disk comes
  beat(p);
  const std::string history = platform::read_file(p.session.chan_hist_path).value_or("");
  const auto kept = static_cast<int64_t>(std::count(history.begin(), history.end(), '\n'));
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, kHeard) << "the hold's bound lets the oldest go";
  EXPECT_TRUE(history.starts_with("{\"i\":" + std::to_string(kHeard - kept + 1) + ","));
  EXPECT_NE(history.find("{\"i\":" + std::to_string(kHeard) + ","), std::string::npos);

  // Away again, for good: the stop tells what it could not keep.
  ASSERT_EQ(std::rename(p.disk.c_str(), (p.disk + ".away").c_str()), 0);
  for (int64_t id = kHeard + 1; id <= kHeard + 20; ++id) intake(id);
  heartbeat_stop(p.session, p.settings);
  const std::string log = testing::internal::GetCapturedStdout();
  const std::vector<std::string> let_go = lines_with(log, " let go, past");
  ASSERT_EQ(let_go.size(), 1u) << log;
  EXPECT_EQ(let_go[0], "file " + p.session.chan_hist_path + ": " + std::to_string(kHeard - kept) +
                           " records of the time it could not be written were let go, past the 1048576-byte hold");
  const std::vector<std::string> lost = lines_with(log, p.session.chan_hist_path + ": 20 records");
  ASSERT_EQ(lost.size(), 1u) << log;
  EXPECT_EQ(lost[0], "file " + p.session.chan_hist_path +
                         ": 20 records of the time it could not be written were not kept: it never opened for appending");
  platform::forget_held();
}

TEST_F(DataDirFiles, ProcessIntervalWinsOverTheFile) {
  ScopedEnv interval("NEVO_HEARTBEAT_S", "+45");
  settings.env_file_text = "NEVO_HEARTBEAT_S=15\n";
  open_data_dir(settings);
  EXPECT_EQ(settings.heartbeat_s, 45);
}

}  // namespace
}  // namespace skarvel
