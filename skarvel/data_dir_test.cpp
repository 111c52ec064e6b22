#include "skarvel/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "env/core/effect_learning.h"
#include "env/core/evidence_rows.h"
#include "env/core/game_knowledge.h"
#include "env/critic/pending_turns.h"
#include "env/tmap/tmap_table.h"
#include "model/persona_notes.h"
#include "orlem/vorn3d/cube_face_file.h"
#include "orlem/vorn3d/cube_test_support.h"
#include "orlem/vorn3d/outcome_commit.h"
#include "orlem/vorn3d/texel_cube.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "skarvel/heartbeat.h"
#include "skarvel/id_lists.h"
#include "skarvel/session/module_globals.h"
#include "skarvel/session_state.h"
#include "skarvel/users_list.h"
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

// Every file the agent reads and later rewrites from what it holds: the
// session's state files (and owner.json, which nothing writes), the store's
// pending queue, thought map and style notes, a game's tables and the texel
// faces (trennit keeps its chat thought map and faces by the same code). Each
// is refused at its first read, for each cause; the run's write while it is
// refused leaves it as it stands; the user mends it mid-run; the run writes
// again; and what a restart reads holds the user's rows and the run's. A file
// the run keeps in memory (ids, heartbeat.seen, env/users, a game's tables
// over one load) keeps what the run learned while it was refused; one read
// afresh at every write (the queue, the thought map, the notes, a face) keeps
// what the run wrote once it was mended.
TEST(DataDirMendedFiles, EveryFileRefusedAtItsFirstReadKeepsTheUsersRowsAndTheRunsOnceMended) {
  struct Cause {
    const char* label;
    std::optional<vesk_testing::Hostile> kind;  // else HOME is a link to a disk not there yet
  };
  const Cause causes[] = {{"HOME leads nowhere", std::nullopt},
                          {"a FIFO", vesk_testing::Hostile::fifo},
                          {"a folder", vesk_testing::Hostile::directory},
                          {"past its cap", vesk_testing::Hostile::oversized}};
  const std::string now = std::to_string(platform::wall_unix_seconds());
  constexpr int64_t face = 1;
  constexpr int64_t users_texel = face * orlem::kTexelsPerFace + 5 * orlem::kSlotsPerCell;
  const auto run_texel = [](int n) { return face * orlem::kTexelsPerFace + (7 + 2 * n) * orlem::kSlotsPerCell; };
  std::string users_face = "VRN3";
  for (int64_t i = 0; i < orlem::kTexelsPerFace; ++i) {
    users_face += i == users_texel % orlem::kTexelsPerFace ? orlem::cube_test::texel_file_bytes(9, 35, 100, 5000)
                                                           : orlem::cube_test::texel_file_bytes(0, 17, 0, 0);
  }

  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.label);
    platform::TempDir temp{"datadir-mended"};
    const std::string disk = temp.path + "/disk";
    const std::string home = cause.kind ? disk : temp.path + "/home";
    if (!cause.kind) {
      ASSERT_EQ(::symlink(disk.c_str(), home.c_str()), 0);
    }
    ScopedEnv home_env{"HOME", home.c_str()};
    AgentSettings settings;
    settings.home_dir = home;
    settings.bot_name = "Nevo";
    const std::string data = data_dir_for(home, "Nevo");
    const std::string store = data + "/orlem";
    RarorSession session;
    StateFiles again;
    AgentSettings restarted = settings;
    std::string text;

    struct Kept {
      const char* label;
      std::string path;
      std::size_t cap;
      std::string users;                       // what the user puts there mid-run
      std::function<void()> start;             // the run's first read
      std::function<void(int)> write;          // the run's own write, before (0) and after (1) the mend
      std::function<std::string()> restart;    // what a new run reads of it
      std::string kept;
    };
    const Kept files[] = {
        {"ids", data + "/ids", kIdsFileCap, "a 502\nm 9\n", [] {},
         [&](int n) {
           session.answered_ids.push_back(600 + n);
           merge_and_save_id_lists(settings.ids_path, session.answered_ids, session.own_ids, session.own_seen_ids);
         },
         [&] {
           std::string ids;
           for (const int64_t id : again.answered_ids) ids += " " + std::to_string(id);
           for (const int64_t id : again.own_seen_ids) ids += " m" + std::to_string(id);
           return ids;
         },
         " 502 600 601 m9"},
        {"heartbeat.seen", data + "/heartbeat.seen", kSeenFileCap, "general 700\ndev 3\n", [] {},
         [&](int n) {
           channels = {{"general", 600 + n}, {"dev", 5}};
           heartbeat_save_seen(session, settings);
         },
         [&] { return again.seen_text; }, "general 700\ndev 5\n"},
        {"env/users", data + "/env/users", kUsersFileCap, "rollbot\n", [] {},
         [&](int n) { users_list_add(session.users_text, settings.users_path, n == 0 ? "dicebot" : "coinbot", "Nevo"); },
         [&] { return again.users_text; }, "rollbot\ndicebot\ncoinbot\n"},
        {"owner.json", data + "/owner.json", 64 * 1024, "{\"id\":812}", [] {}, [](int) {},
         [&] { return std::to_string(restarted.owner_id); }, "812"},
        {"pending.tsv", store + "/pending.tsv", env::kPendingMaxFileBytes,
         "lee\t" + now + "\tchat\tearlier question\tearlier reply\t\n",
         [&] { (void)env::critic_pending_take(store, "sam", env::kPendingMaxAgeSeconds, text, text, text, text); },
         [&](int n) { env::critic_pending_write(store, n == 0 ? "sam" : "kim", "chat", "question", "reply", ""); },
         [&] {
           std::string keys;
           for (const char* key : {"lee", "sam", "kim"}) {
             std::string q;
             if (env::critic_pending_take(store, key, env::kPendingMaxAgeSeconds, q, q, q, q)) keys += key;
           }
           return keys;
         },
         "leekim"},
        {"tmap.tsv", store + "/tmap/tmap.tsv", env::kTmapMaxFileBytes, "chat\thello\tgreet\t3\t0\t1700000000\n",
         [&] {
           env::TmapTable table;
           (void)env::tmap_load(store + "/tmap", table);
         },
         [&](int n) { env::tmap_record(store + "/tmap", "chat", n == 0 ? "hi" : "bye", "greet", true, 0); },
         [&] {
           env::TmapTable table;
           std::string causes_kept;
           if (env::tmap_load(store + "/tmap", table)) {
             for (const env::TmapRow& row : table.rows) causes_kept += " " + std::string(table.text(row.cause));
           }
           return causes_kept;
         },
         " hello bye"},
        {"a game's rules.tsv", data + "/games/g/rules.tsv", env::kGameTableMaxBytes,
         "skip !nap\tno reply\t2\t0\t" + now + "\t" + now + "\n",
         [&] { env::game_knowledge_files(data + "/games", "g"); },
         [&](int n) {
           env::effect_row_update(env::game_knowledge().rules, env::kRuleKeyWidth, n == 0 ? "skip !nap" : "cost !work",
                                  "learned", true);
           env::game_memory_files();
         },
         [&] {
           env::game_knowledge_files(data + "/games", "g");
           std::string rows;
           std::string_view rules = env::game_knowledge().rules;
           for (std::size_t end = rules.find('\n'); end != std::string_view::npos; end = rules.find('\n')) {
             const std::string_view row = rules.substr(0, end);
             const std::size_t text_end = row.find('\t', row.find('\t') + 1);
             rows += std::string(row.substr(0, row.find('\t'))) + " " +
                     std::string(row.substr(text_end + 1, row.find('\t', text_end + 1) - text_end - 1)) + ", ";
             rules.remove_prefix(end + 1);
           }
           return rows;
         },
         "skip !nap 3, cost !work 1, "},
        {"personas.tsv", store + "/personas.tsv", model::kPersonaNotesFileBytes, "lee\tStay calm.\t3\t1700000000\n",
         [&] {
           int64_t turn = 0;
           (void)model::persona_note_read(store, "sam", text, turn);
         },
         [&](int n) { model::save_style_note(store, n == 0 ? "sam" : "kim", "Keep it short.", 1); },
         [&] {
           std::string notes;
           for (const char* user : {"lee", "sam", "kim"}) {
             int64_t turn = 0;
             std::string note;
             if (model::persona_note_read(store, user, note, turn)) notes += std::string(user) + ": " + note + " ";
           }
           return notes;
         },
         "lee: Stay calm. kim: Keep it short. "},
        {"a texel face", orlem::face_file_path(store + "/vorn3d", face), orlem::kFaceFileBytes, users_face,
         [&] {
           orlem::reset_texel_grid(store + "/vorn3d");
           (void)orlem::load_face_file(face);
         },
         [&](int n) {
           orlem::texel_outcome_apply(run_texel(n), true);
           orlem::write_turn_faces(store + "/vorn3d", face, run_texel(n));
         },
         [&] {
           orlem::reset_texel_grid(store + "/vorn3d");
           if (!orlem::load_face_file(face)) return std::string("not loaded");
           const auto& grid = orlem::texel_cube().grid;
           return "user's key " + std::to_string(grid[users_texel].key) + ", scores " +
                  std::to_string(grid[run_texel(0)].score) + " " + std::to_string(grid[run_texel(1)].score);
         },
         "user's key 9, scores 0 350"},
    };

    testing::internal::CaptureStdout();
    if (cause.kind) {
      for (const Kept& file : files) ASSERT_TRUE(vesk_testing::plant_hostile(file.path, *cause.kind, file.cap));
    }
    session = session_from_state_files(open_data_dir(settings));
    for (const Kept& file : files) file.start();
    for (const Kept& file : files) file.write(0);
    for (const Kept& file : files) {
      EXPECT_TRUE(cause.kind ? vesk_testing::still_hostile(file.path, *cause.kind, file.cap) : !platform::file_exists(disk))
          << file.label << " written over while refused";
    }
    // The user mends them, outside the program.
    for (const Kept& file : files) {
      if (cause.kind) {
        ASSERT_TRUE(platform::remove_tree(file.path)) << file.label;
      }
      std::error_code made;
      std::filesystem::create_directories(platform::path_folder(disk + file.path.substr(home.size())), made);
      ASSERT_FALSE(made) << made.message();
      std::ofstream(file.path, std::ios::binary) << file.users;
    }
    for (const Kept& file : files) file.write(1);
    const std::string log = testing::internal::GetCapturedStdout();
    again = open_data_dir(restarted);
    for (const Kept& file : files) EXPECT_EQ(file.restart(), file.kept) << file.label;
    EXPECT_EQ(log.find("write failed"), std::string::npos) << log;
    std::map<std::string, int> told;
    for (std::size_t at = log.find("file "); at != std::string::npos; at = log.find("file ", at + 1)) {
      ++told[log.substr(at, log.find('\n', at) - at)];
    }
    for (const auto& [line, count] : told) EXPECT_EQ(count, 1) << line;
  }
  channels.clear();
  orlem::reset_texel_grid("");
}

TEST_F(DataDirFiles, ProcessIntervalWinsOverTheFile) {
  ScopedEnv interval("NEVO_HEARTBEAT_S", "+45");
  settings.env_file_text = "NEVO_HEARTBEAT_S=15\n";
  open_data_dir(settings);
  EXPECT_EQ(settings.heartbeat_s, 45);
}

}  // namespace
}  // namespace skarvel
