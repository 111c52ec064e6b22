// Cost of one heartbeat's bookkeeping (the dream's daily check, heartbeat.seen,
// the ids file, the status line) on the state files of a session of some
// weeks: 20 channels, the id lists at their caps, a users list of 40 names. A
// plain data folder, where every file reads and writes; and one whose HOME is
// a link to a disk that is not mounted, where every state file is kept away
// from and each beat looks again whether it reads cleanly now; and that one
// with rows held for the store's files too (the pending queue, the thought
// map, the style notes, the chat history), each tried at every beat. And a
// plain data folder where one table of a game (lessons.tsv, a FIFO) is
// refused while the game has learned its tables at their caps (477 catalogue
// rows, 377 lessons, 77 rules): the game's whole save is held, and each beat
// tries it.
//
//   build-release/bench/heartbeat_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "env/core/game_knowledge.h"
#include "env/critic/pending_turns.h"
#include "env/tmap/tmap_table.h"
#include "model/persona_notes.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/output.h"
#include "platform/temp.h"
#include "skarvel/data_dir.h"
#include "skarvel/heartbeat.h"
#include "skarvel/session/module_globals.h"
#include "skarvel/session_state.h"

namespace {

// A data folder of some weeks under `home`, read as start-up reads it.
skarvel::RarorSession seeded_session(const std::string& home, skarvel::AgentSettings& settings) {
  const std::string data = home + "/.local/share/nevo";
  std::string ids;
  for (int i = 0; i < 400; ++i) ids += "a " + std::to_string(100000 + i) + "\nx " + std::to_string(200000 + i) + "\n";
  for (int i = 0; i < 200; ++i) ids += "m " + std::to_string(200000 + i) + "\n";
  std::string seen;
  std::string users;
  skarvel::channels.clear();
  for (int i = 0; i < 20; ++i) {
    seen += "channel-" + std::to_string(i) + " " + std::to_string(300000 + i) + "\n";
    skarvel::channels.push_back({"channel-" + std::to_string(i), 300000 + i});
  }
  for (int i = 0; i < 40; ++i) users += "gamebot-" + std::to_string(i) + "\n";
  (void)platform::make_dirs(data + "/env");
  (void)platform::write_file(data + "/ids", ids);
  (void)platform::write_file(data + "/heartbeat.seen", seen);
  (void)platform::write_file(data + "/env/users", users);
  settings.home_dir = home;
  settings.bot_name = "Nevo";
  return skarvel::session_from_state_files(skarvel::open_data_dir(settings));
}

void beats(benchmark::State& state, const std::string& home, bool hold_rows = false) {
  ::setenv("HOME", home.c_str(), 1);
  skarvel::AgentSettings settings;
  skarvel::RarorSession session = seeded_session(home, settings);
  if (hold_rows) {
    const std::string data = home + "/.local/share/nevo";
    for (int i = 0; i < 77; ++i) {
      const std::string key = "user-" + std::to_string(i);
      env::critic_pending_write(data + "/orlem", key, "chat", "a question", "a reply", "");
      env::tmap_record(data + "/orlem/tmap", "chat", "a cause " + key, "a path", true, 0);
      model::save_style_note(data + "/orlem", key, "Keep it short.", 1);
    }
    for (int i = 0; i < 400; ++i) {
      platform::append_or_hold(data + "/dwel/chan_hist.jsonl", "{\"i\":" + std::to_string(i) + "}\n",
                               {.max_bytes = std::size_t{1} << 20, .append = true});
    }
  }
  // The first beat of the day dreams and commits the store: not what a beat costs.
  skarvel::heartbeat_work(session, settings);
  for (auto _ : state) {
    ++session.beats_seen;
    skarvel::heartbeat_work(session, settings);
  }
}

void BM_HeartbeatBeat(benchmark::State& state) {
  const platform::TempDir home{"heartbeat-bench"};
  beats(state, home.path);
}
BENCHMARK(BM_HeartbeatBeat)->Unit(benchmark::kMicrosecond);

void BM_HeartbeatBeatUnmounted(benchmark::State& state) {
  const platform::TempDir dir{"heartbeat-bench"};
  const std::string home = dir.path + "/home";
  if (::symlink((dir.path + "/disk").c_str(), home.c_str()) != 0) {
    state.SkipWithError("no link");
    return;
  }
  beats(state, home);
}
BENCHMARK(BM_HeartbeatBeatUnmounted)->Unit(benchmark::kMicrosecond);

void BM_HeartbeatBeatUnmountedHoldingRows(benchmark::State& state) {
  const platform::TempDir dir{"heartbeat-bench"};
  const std::string home = dir.path + "/home";
  if (::symlink((dir.path + "/disk").c_str(), home.c_str()) != 0) {
    state.SkipWithError("no link");
    return;
  }
  beats(state, home, true);
  platform::forget_held();
}
BENCHMARK(BM_HeartbeatBeatUnmountedHoldingRows)->Unit(benchmark::kMicrosecond);

// A game whose lessons.tsv is a FIFO, with its catalogue and rules at their
// caps, saved once after its moves: the save is held, and each beat tries it.
void BM_HeartbeatBeatHoldingAGamesSave(benchmark::State& state) {
  const platform::TempDir home{"heartbeat-bench"};
  const std::string games = home.path + "/.local/share/nevo/games";
  const std::string game = games + "/g";
  std::string catalog;
  std::string lessons;
  std::string rules;
  for (int i = 0; i < 477; ++i) catalog += "!move" + std::to_string(i) + "\t\tlisting\tlive\tdoes a thing\t1700000000\n";
  for (int i = 0; i < 377; ++i) lessons += "start\t!move" + std::to_string(i) + "\tok\tYou got 3 coins\t2\t1\t5\t5\n";
  const std::string now = std::to_string(::time(nullptr));
  for (int i = 0; i < 77; ++i) rules += "skip !move" + std::to_string(i) + "\tno reply\t2\t0\t" + now + "\t" + now + "\n";
  (void)platform::make_dirs(game);
  (void)platform::write_file(game + "/catalog.tsv", catalog);
  (void)platform::write_file(game + "/rules.tsv", rules);
  if (::mkfifo((game + "/lessons.tsv").c_str(), 0600) != 0) {
    state.SkipWithError("no FIFO");
    return;
  }
  ::setenv("HOME", home.path.c_str(), 1);
  skarvel::AgentSettings settings;
  skarvel::RarorSession session = seeded_session(home.path, settings);
  env::game_knowledge_files(games, "g");
  env::game_knowledge().lessons = lessons;
  env::game_memory_files();
  skarvel::heartbeat_work(session, settings);
  for (auto _ : state) {
    ++session.beats_seen;
    skarvel::heartbeat_work(session, settings);
  }
  platform::forget_held();
}
BENCHMARK(BM_HeartbeatBeatHoldingAGamesSave)->Unit(benchmark::kMicrosecond);

}  // namespace
