/*
 * Tests replay_scenarios end to end, with scripted services standing in for the chat session.
 * triage_on_play calls any message containing "play" a game, chat_lines flattens what it was given
 * into one record, and the turn functions record into the global seen what each run saw: the queue
 * file, the resume transcript and the adapter clock. The Replay fixture points HOME and
 * NEVO_GAMES_DIR at temporary folders, so the persona's store lands under the temporary home, and
 * it captures standard output. Tests then check the REPLAY and TOTAL lines and the state of the
 * queue, its set-aside copy and the hold file, including when hostile files or another account's
 * permissions block the hold.
 */
#include "selftest/replay_scenarios.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "env/base/text_match.h"
#include "env/critic/pending_turns.h"
#include "env/core/env_adapter.h"
#include "env/core/env_run.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "orlem/store/memory_dir.h"
#include "platform/temp.h"
#include "testing/fake_model.h"
#include "testing/hostile_file.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"

namespace selftest {
namespace {

using vesk_testing::ScopedEnv;

// What the scripted services saw, for the test to read.
struct Seen {
  // Each entry is a snapshot taken while the run holds its emptied queue, so it shows only the
  // run's own row, or nothing when the scenario gives none.
  std::vector<std::string> pending;      // pending.tsv at each turn
  std::vector<std::string> transcripts;  // the resume records of each turn, as text
  std::vector<int64_t> clocks;           // the adapter's clock at each turn
  // Each test sets this to the persona's pending.tsv under its temporary home before a replay,
  // because the turn functions read the queue from it.
  std::string pending_path;
};
// The services are plain function pointers with no context argument, so what they record must go
// through this global. Every test resets it first.
Seen seen;

bool triage_on_play(const env::AgentNames&, std::string_view, const base::ChatRecords&, std::string_view,
                    std::string_view message, const base::ChatRecord&, std::string_view, std::string_view) {
  // The check ignores case, so "play the mine game" becomes a game turn while "hi there" and "go
  // on" stay chat turns.
  return base::contains_ci(message, "play");
}

// One record: the speaker, the request and every record given, each followed
// by 0x1E and marked "*" when it is the agent's own.
void chat_lines(const base::ChatRecords& records, std::string_view speaker, std::string_view request_text,
                base::ChatRecords& out, std::string_view) {
  std::string seen_records;
  // The 0x1E after each record lets a test tell records apart even when a record's text holds
  // newlines. The "*" shows which records the replay marked as the agent's own.
  for (const base::ChatRecord& record : records) seen_records += (record.own ? "*" : "") + record.text + "\x1E";
  out = {{std::string(speaker) + "|" + std::string(request_text) + "|" + seen_records}};
}

// A turn whose game runs play the message as their goal and reply with the
// game's last answer; other turns echo the resume text.
bool scripted_turn(skarvel::ReplayAdapter& adapter, std::string_view, std::string_view env_chat_url,
                   std::string_view, std::string_view bot_name, std::string_view, std::string_view speaker,
                   std::string_view message, const base::ChatRecord&, const base::ChatRecords& transcript,
                   std::string_view game_lines, bool asked_by_owner, bool in_game_session, std::string_view,
                   reply::ReplyOutcome& outcome) {
  // The queue is read before anything else in the turn, so the snapshot is the queue exactly as
  // start_run left it.
  seen.pending.push_back(platform::read_file(seen.pending_path).value_or("(missing)"));
  seen.transcripts.push_back(base::records_text(transcript));
  seen.clocks.push_back(adapter.clock);
  if (!in_game_session) {
    outcome.reply_text = "chat: " + (transcript.empty() ? std::string() : transcript.front().text);
    return true;
  }
  env::EnvAdapter game = env::replay_env_adapter(adapter);
  env::EnvRun run;
  std::string printed(game_lines);
  // The game lines arrive with 0x1E between accounts and are turned back into newlines before
  // env_run reads them as printed lines.
  for (char& c : printed) c = c == '\x1E' ? '\n' : c;
  env::env_run(game, message, speaker, {}, printed, bot_name, asked_by_owner, env_chat_url, run);
  // The reply is whatever the fixture last answered, so the scoring sees the fixture's output text
  // with its placeholder filled.
  outcome.reply_text = adapter.last_answer;
  return true;
}

// A turn whose opening takes the asker's row from the queue, as a game
// turn's critic does.
bool taking_turn(skarvel::ReplayAdapter&, std::string_view, std::string_view, std::string_view,
                 std::string_view bot_name, std::string_view, std::string_view speaker, std::string_view,
                 const base::ChatRecord&, const base::ChatRecords& transcript, std::string_view, bool, bool,
                 std::string_view, reply::ReplyOutcome&) {
  seen.transcripts.push_back(base::records_text(transcript));
  std::string kind, question, reply, note;
  // The turn takes the asker's row from the store's queue. Without the replay's hold this would
  // remove a row from the owner's live queue, and the tests that use it check that the queue is
  // left unchanged.
  env::critic_pending_take(orlem::memory_dir(bot_name), speaker, env::kPendingMaxAgeSeconds, kind, question, reply,
                           note);
  return true;
}

// A replay whose turns take the asker's row, for a child process that has no
// fixture of its own: whether the file was read, and what the replay printed.
std::pair<bool, std::string> replay_taking(const std::string& scenarios) {
  // This runner needs no fixture members, so it can be called from the work lambdas passed to
  // as_ordinary_user, where the fixture's services and folders are not used.
  const ReplayServices services{&triage_on_play, &chat_lines, &taking_turn};
  ::testing::internal::CaptureStdout();
  // taking_turn ignores every URL, so these addresses are never contacted.
  const bool read = replay_scenarios(scenarios, "Nevo", "facts", "http://127.0.0.1:9/v1/chat/completions",
                                     "http://127.0.0.1:9", "http://127.0.0.1:9", services);
  return {read, ::testing::internal::GetCapturedStdout()};
}

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen{};
    // The path must match where the replay's store puts the queue for persona "Nevo" under the
    // temporary home; the tests read and plant files through it.
    seen.pending_path = home.path + "/.local/share/nevo/orlem/pending.tsv";
    services.triage = &triage_on_play;
    services.chat_lines = &chat_lines;
    services.turn = &scripted_turn;
  }

  struct Output {
    bool read = false;
    std::string out;
  };
  // The default env_url is never used by the scripted chat turns. Only the game test passes a fake
  // model's URL, since its env_run does talk to a model.
  Output replay(const std::string& path, const std::string& env_url = "http://127.0.0.1:9") {
    ::testing::internal::CaptureStdout();
    Output output;
    output.read = replay_scenarios(path, "Nevo", "facts", "http://127.0.0.1:9/v1/chat/completions", env_url,
                                   "http://127.0.0.1:9", services);
    output.out = ::testing::internal::GetCapturedStdout();
    return output;
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = files.path + "/" + name;
    EXPECT_TRUE(platform::write_file(path, text));
    return path;
  }

  // The TempDirs are declared before the ScopedEnv members that read their paths, so they are
  // built first. Members are destroyed in reverse, which restores the variables before the folders
  // are removed.
  platform::TempDir home{"replay-home"};
  platform::TempDir files{"replay-files"};
  platform::TempDir games{"replay-games"};
  ScopedEnv home_env{"HOME", home.path.c_str()};
  ScopedEnv games_env{"NEVO_GAMES_DIR", games.path.c_str()};
  // NEVO_REPLAY_RUNS starts unset, so every test runs 3 times per scenario unless it sets the
  // variable itself.
  ScopedEnv runs_env{"NEVO_REPLAY_RUNS", nullptr};
  ReplayServices services;
};

TEST_F(Replay, AnUnreadableFileGivesOneLineAndFalse) {
  const std::string fifo = files.path + "/fifo.jsonl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A missing file, a folder and a FIFO each give the same single line and false. The check after
  // the loop confirms no turn ran for any of them.
  for (const std::string& path : {files.path + "/missing.jsonl", files.path, fifo}) {
    const Output output = replay(path);
    EXPECT_FALSE(output.read);
    EXPECT_EQ(output.out, "no scenarios at " + path + "\n");
  }
  EXPECT_TRUE(seen.transcripts.empty());
}

TEST_F(Replay, RunCountsAndSkippedLines) {
  // Two lines are valid scenarios. The non-JSON line and the one lacking an asker are skipped
  // silently; they produce no block and no error line.
  const std::string path = write("s.jsonl",
                                 "{\"name\":\"hello\",\"goal\":\"hi there\",\"asker\":\"ana\"}\n"
                                 "not a scenario\n"
                                 "{\"name\":\"x\",\"goal\":\"hi\"}\n"
                                 "{\"name\":\"bye\",\"goal\":\"later\",\"asker\":\"bo\",\"want_text\":[\"soon\"]}");
  struct Row {
    const char* runs;
    int64_t blocks;
  };
  // With two valid scenarios, blocks = 2 × runs: " 2 " gives 4, "0" gives 0, and "x" falls back to
  // 3, giving 6.
  for (const Row& row : {Row{" 2 ", 4}, Row{"0", 0}, Row{"x", 6}}) {
    SCOPED_TRACE(row.runs);
    ScopedEnv runs("NEVO_REPLAY_RUNS", row.runs);
    const Output output = replay(path);
    EXPECT_TRUE(output.read);
    int64_t blocks = 0;
    // Searching again from at + 1 counts each block header exactly once.
    for (std::size_t at = output.out.find("REPLAY Nevo "); at != std::string::npos;
         at = output.out.find("REPLAY Nevo ", at + 1)) {
      ++blocks;
    }
    EXPECT_EQ(blocks, row.blocks) << output.out;
    // The TOTAL line is derived from the block count: runs and path_ok equal it, and offtopic is
    // half of it.
    const std::string total = "TOTAL Nevo offtopic=" + std::to_string(row.blocks / 2) + " runs=" +
                              std::to_string(row.blocks) + " path_ok=" + std::to_string(row.blocks) +
                              " no_reply=0 json_leaks=0 invented=0 inferred=0 dup_sends=0 forbidden=0 sent=0\n";
    ASSERT_TRUE(output.out.ends_with(total)) << output.out;
  }
  // An empty file is still readable, so it prints the TOTAL line with all counts at zero instead
  // of the no-scenarios line.
  const Output empty = replay(write("empty.jsonl", ""));
  EXPECT_EQ(empty.out,
            "TOTAL Nevo offtopic=0 runs=0 path_ok=0 no_reply=0 json_leaks=0 invented=0 inferred=0 dup_sends=0 "
            "forbidden=0 sent=0\n");
}

TEST_F(Replay, AChatScenarioGetsItsTranscriptAndPendingRow) {
  // Two runs of each of two scenarios give four turns, so seen.pending holds four snapshots, with
  // the second scenario's runs at index 2 and 3.
  ScopedEnv runs("NEVO_REPLAY_RUNS", "2");
  ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share/nevo/orlem"));
  // This row of the owner's must never appear in a run's snapshot and must be back, with its 0600
  // mode, after the replay.
  ASSERT_TRUE(platform::write_file(seen.pending_path, "a row of a real user\n", 0600));
  const std::string path =
      write("chat.jsonl",
            R"({"name":"ask","goal":"go on","asker":"ana","reply_ctx":"Nevo: part one","prev_q":"why?",)"
            R"("prev_reply":"because","hist":[["ana","hi"]]})"
            "\n"
            R"({"name":"ask2","goal":"again","asker":"bo","prev_q":"only a question"})");
  const Output output = replay(path);
  ASSERT_EQ(seen.pending.size(), 4u) << output.out;
  // The first run sees the row built from asker, prev_q and prev_reply, and not the owner's row.
  EXPECT_NE(seen.pending[0].find("ana\t"), std::string::npos) << seen.pending[0];
  EXPECT_NE(seen.pending[0].find("\tchat\twhy?\tbecause\t"), std::string::npos) << seen.pending[0];
  EXPECT_EQ(seen.pending[2], "") << "a question without its reply writes no row, and the file is emptied";
  // The text is speaker|request|records: the request is the goal, a newline and reply_ctx, and the
  // history holds one record, "ana: hi", which is not the agent's own.
  EXPECT_EQ(seen.transcripts[0], "ana|go on\nNevo: part one|ana: hi\x1E\n");
  EXPECT_NE(output.out.find("REPLAY Nevo ask run=1 reply=true sent=0 path=true "), std::string::npos) << output.out;
  EXPECT_NE(output.out.find("  reply: chat: ana|go on\nNevo: part one|ana: hi\x1E\n"), std::string::npos);
  EXPECT_EQ(platform::read_file(seen.pending_path), "a row of a real user\n") << "the queue is back as it was";
  EXPECT_EQ(platform::file_mode(seen.pending_path), 0600u);
  // Once the queue is put back, no set-aside copy is left behind.
  EXPECT_FALSE(platform::read_file(seen.pending_path + ".before-replay").has_value());

  // A second pass with no queue file checks that the replay does not leave a queue behind.
  ASSERT_EQ(std::remove(seen.pending_path.c_str()), 0);
  replay(path);
  EXPECT_FALSE(platform::read_file(seen.pending_path).has_value()) << "no queue before, none after";
}

// A replay killed before it put the owner's queue back left it aside, and the
// live agent wrote rows since: the next replay starts from both and ends with both.
TEST_F(Replay, AQueueLeftAsideByAKilledReplayComesBackWithTheRowsWrittenSince) {
  ScopedEnv runs("NEVO_REPLAY_RUNS", "1");
  ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share/nevo/orlem"));
  // Simulates a replay killed mid-run: the owner's rows sit in the set-aside file, while a live
  // session has since written a new queue.
  ASSERT_TRUE(platform::write_file(seen.pending_path + ".before-replay", "ana\t1\tchat\tq\tr\t\n", 0600));
  ASSERT_TRUE(platform::write_file(seen.pending_path, "bo\t2\tchat\tq\tr\t\n"));
  replay(write("chat.jsonl", R"({"name":"ask","goal":"hi","asker":"cy","prev_q":"why?","prev_reply":"because"})"));
  ASSERT_EQ(seen.pending.size(), 1u);
  // Both files are set aside before the run empties the queue, so the run's snapshot holds neither
  // ana's nor bo's row.
  EXPECT_EQ(seen.pending[0].find("ana\t"), std::string::npos) << "the run sees only its own row";
  // Putting back joins the rows: first those set aside earlier, then those written since.
  EXPECT_EQ(platform::read_file(seen.pending_path), "ana\t1\tchat\tq\tr\t\nbo\t2\tchat\tq\tr\t\n");
  EXPECT_FALSE(platform::file_exists(seen.pending_path + ".before-replay"));
}

// Without its hold the runs would share the owner's live queue, where a game
// turn takes the asker's row: the replay runs nothing, touches nothing, and
// says why in one line.
TEST_F(Replay, WithoutItsHoldNoScenarioRunsAndTheQueueStaysAsItWas) {
  // taking_turn would remove ana's row from a shared queue, so an unchanged queue afterwards shows
  // that no turn reached it.
  services.turn = &taking_turn;
  const std::string lock = seen.pending_path + ".replay";
  const std::string owners = "ana\t1700000000\tchat\twhy?\tbecause\t\n";
  const std::string path = write("game.jsonl", R"({"name":"mine","goal":"play the mine game","asker":"ana"})");
  for (const vesk_testing::Hostile kind :
       {vesk_testing::Hostile::dangling_link, vesk_testing::Hostile::directory, vesk_testing::Hostile::fifo}) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    // The previous kind is removed first, so each iteration plants on a clear hold path and the
    // refusal reason is always "not a regular file".
    ASSERT_TRUE(platform::remove_tree(lock));
    ASSERT_TRUE(vesk_testing::plant_hostile(lock, kind, 0));
    ASSERT_TRUE(platform::write_file(seen.pending_path, owners, 0600));
    const Output output = replay(path);
    EXPECT_FALSE(output.read);
    EXPECT_EQ(output.out, "replay: cannot hold " + lock +
                              ": not a regular file; no scenario runs, and the pending queue is left as it is\n");
    EXPECT_TRUE(seen.transcripts.empty());
    EXPECT_EQ(platform::read_file(seen.pending_path), owners);
    EXPECT_FALSE(platform::file_exists(seen.pending_path + ".before-replay"));
    EXPECT_TRUE(vesk_testing::still_hostile(lock, kind, 0));
  }
}

// Another account's hold file, which this one may not write, is refused the
// same way.
TEST_F(Replay, AHoldFileThisAccountMayNotWriteIsRefusedToo) {
  // Runs in a child process as an ordinary user, with its own temporary home and files made
  // inside. The result comes back as one string, with the hold path replaced by <hold> so it
  // compares the same on every run.
  const auto work = [] {
    seen = Seen{};
    platform::TempDir own_home("replay-home");
    platform::TempDir own_files("replay-files");
    ScopedEnv own_home_env("HOME", own_home.path.c_str());
    seen.pending_path = own_home.path + "/.local/share/nevo/orlem/pending.tsv";
    const std::string lock = seen.pending_path + ".replay";
    const std::string scenarios = own_files.path + "/game.jsonl";
    // The hold file is made read-only (0444), so this account can open it for reading but not for
    // writing.
    if (!platform::make_dirs(own_home.path + "/.local/share/nevo/orlem") ||
        !platform::write_file(seen.pending_path, "ana\t1700000000\tchat\twhy?\tbecause\t\n", 0600) ||
        !platform::write_file(lock, "", 0444) ||
        !platform::write_file(scenarios, R"({"name":"mine","goal":"play the mine game","asker":"ana"})")) {
      return std::string("no setup");
    }
    auto [read, out] = replay_taking(scenarios);
    if (const std::size_t at = out.find(lock); at != std::string::npos) out.replace(at, lock.size(), "<hold>");
    return out + (read ? "read" : "not read") + ", runs: " + std::to_string(seen.transcripts.size()) +
           ", queue: " + platform::read_file(seen.pending_path).value_or("<none>");
  };
  std::string why;
  // When the work cannot be run as an ordinary user, as_ordinary_user gives nullopt with the
  // reason in why, and the assert prints it.
  const std::optional<std::string> found = vesk_testing::as_ordinary_user(work, &why);
  ASSERT_TRUE(found.has_value()) << why;
  EXPECT_EQ(*found,
            "replay: cannot hold <hold>: Permission denied; no scenario runs, and the pending queue is left as it "
            "is\nnot read, runs: 0, queue: ana\t1700000000\tchat\twhy?\tbecause\t\n");
}

// The live queue goes aside for the runs. When it cannot (the queue refused,
// the set-aside name taken by something that is no queue), a run would take
// the owner's rows: the replay runs nothing, moves nothing, says why in one
// line and gives false.
TEST_F(Replay, AQueueThatCannotBeSetAsideRunsNothingAndStaysAsItWas) {
  services.turn = &taking_turn;
  const std::string owners = "ana\t1700000000\tchat\twhy?\tbecause\t\n";
  const std::string aside = seen.pending_path + ".before-replay";
  const std::string path = write("game.jsonl", R"({"name":"mine","goal":"play the mine game","asker":"ana"})");
  struct Row {
    const char* label;
    std::string planted_at;  // the other one of the two holds the owner's queue, or nothing
    vesk_testing::Hostile kind;
    std::string why;
  };
  const std::string not_regular = "not a regular file";
  // Each row plants one hostile file, either at the set-aside name or at the live queue, and
  // expects that path and reason in the refusal line. For the oversized row, the reason names
  // kPendingMaxFileBytes.
  const Row rows[] = {
      {"a folder where the queue goes aside", aside, vesk_testing::Hostile::directory, not_regular},
      {"a FIFO where the queue goes aside", aside, vesk_testing::Hostile::fifo, not_regular},
      {"a dangling link where the queue goes aside", aside, vesk_testing::Hostile::dangling_link, not_regular},
      {"a folder as the live queue", seen.pending_path, vesk_testing::Hostile::directory, not_regular},
      {"a FIFO as the live queue", seen.pending_path, vesk_testing::Hostile::fifo, not_regular},
      {"a dangling link as the live queue", seen.pending_path, vesk_testing::Hostile::dangling_link, not_regular},
      {"a live queue past its cap", seen.pending_path, vesk_testing::Hostile::oversized,
       "over " + std::to_string(env::kPendingMaxFileBytes) + " bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    seen.transcripts.clear();
    // The live queue, the set-aside name and the hold file are all cleared, so each row starts
    // from only what it plants.
    for (const std::string& file : {seen.pending_path, aside, seen.pending_path + ".replay"}) {
      ASSERT_TRUE(platform::remove_tree(file));
    }
    ASSERT_TRUE(vesk_testing::plant_hostile(row.planted_at, row.kind, env::kPendingMaxFileBytes));
    const bool aside_planted = row.planted_at == aside;
    // Only when the set-aside name is hostile is a real owner queue written, to check that it is
    // neither moved nor changed, mode included.
    if (aside_planted) {
      ASSERT_TRUE(platform::write_file(seen.pending_path, owners, 0600));
    }
    const Output output = replay(path);
    EXPECT_FALSE(output.read);
    EXPECT_EQ(output.out, "replay: cannot hold " + row.planted_at + ": " + row.why +
                              "; no scenario runs, and the pending queue is left as it is\n");
    EXPECT_TRUE(seen.transcripts.empty());
    EXPECT_TRUE(vesk_testing::still_hostile(row.planted_at, row.kind, env::kPendingMaxFileBytes));
    if (aside_planted) {
      EXPECT_EQ(platform::read_file(seen.pending_path), owners);
      EXPECT_EQ(platform::file_mode(seen.pending_path), 0600u);
    } else {
      EXPECT_FALSE(platform::file_exists(aside)) << "a refused queue is kept away from, never moved aside";
    }
  }
}

// The same as an ordinary user, who may not read a queue file of another
// account's nor rename in a store folder that is not theirs to write.
TEST_F(Replay, AQueueThisAccountCannotReadOrMoveIsNotSetAsideEither) {
  struct Row {
    const char* label;
    // The three modes apply to the live queue, the set-aside copy and the store folder in that
    // order. aside_mode 0 means no set-aside file is written.
    unsigned live_mode, aside_mode, store_mode;  // aside_mode 0: nothing set aside
    std::string refused, why;
  };
  // A file of mode 0200 can be written but not read, so holding it fails with Permission denied. A
  // store of 0500 can be read but not written, so the queue cannot be renamed to its set-aside
  // name.
  const Row rows[] = {
      {"an unreadable queue set aside", 0600, 0200, 0700, "<aside>", "Permission denied"},
      {"an unreadable live queue", 0200, 0, 0700, "<queue>", "Permission denied"},
      {"a store folder this account cannot write", 0600, 0, 0500, "<queue>",
       "it cannot be set aside as pending.tsv.before-replay: Permission denied"},
  };
  const std::string owners = "ana\t1700000000\tchat\twhy?\tbecause\t\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto work = [&] {
      seen = Seen{};
      platform::TempDir own_home("replay-home");
      platform::TempDir own_files("replay-files");
      ScopedEnv own_home_env("HOME", own_home.path.c_str());
      const std::string store = own_home.path + "/.local/share/nevo/orlem";
      seen.pending_path = store + "/pending.tsv";
      const std::string aside = seen.pending_path + ".before-replay";
      const std::string scenarios = own_files.path + "/game.jsonl";
      // A store with its trust policy, which is then not seeded: the folder may be read-only.
      if (!platform::make_dirs(store) || !platform::write_file(store + "/policy.tsv", "") ||
          !platform::write_file(seen.pending_path, owners, row.live_mode) ||
          (row.aside_mode != 0 && !platform::write_file(aside, owners, row.aside_mode)) ||
          !platform::write_file(seen.pending_path + ".replay", "") ||
          !platform::write_file(scenarios, R"({"name":"mine","goal":"play the mine game","asker":"ana"})") ||
          ::chmod(store.c_str(), row.store_mode) != 0) {
        return std::string("no setup");
      }
      // The replay runs with the restricted modes in place. Right after it, the modes are opened
      // again so the files can be read back and the TempDirs removed.
      auto [read, out] = replay_taking(scenarios);
      ::chmod(store.c_str(), 0700);
      ::chmod(seen.pending_path.c_str(), 0600);
      ::chmod(aside.c_str(), 0600);
      // Real paths are swapped for placeholders so that the expected line in each row does not
      // depend on the temporary folder names.
      for (const auto& [name, shown] : {std::pair{aside, "<aside>"}, std::pair{seen.pending_path, "<queue>"}}) {
        if (const std::size_t at = out.find(name); at != std::string::npos) out.replace(at, name.size(), shown);
      }
      return out + (read ? "read" : "not read") + ", runs: " + std::to_string(seen.transcripts.size()) +
             ", queue: " + platform::read_file(seen.pending_path).value_or("<none>") +
             "aside: " + platform::read_file(aside).value_or("<none>");
    };
    std::string why;
    const std::optional<std::string> found = vesk_testing::as_ordinary_user(work, &why);
    ASSERT_TRUE(found.has_value()) << why;
    EXPECT_EQ(*found, "replay: cannot hold " + row.refused + ": " + row.why +
                          "; no scenario runs, and the pending queue is left as it is\nnot read, runs: 0, queue: " +
                          owners + "aside: " + (row.aside_mode != 0 ? owners : std::string("<none>")));
  }
}

// A store folder that is a link is refused for the hold, and its line says so.
TEST_F(Replay, AStoreFolderThatIsALinkIsRefusedForTheHold) {
  const std::string store = home.path + "/.local/share/nevo/orlem";
  ASSERT_TRUE(platform::make_dirs(files.path + "/elsewhere"));
  ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share/nevo"));
  // The store folder is a link into elsewhere; the replay must refuse to hold a queue through it.
  ASSERT_EQ(::symlink((files.path + "/elsewhere").c_str(), store.c_str()), 0);
  const Output output = replay(write("chat.jsonl", R"({"name":"ask","goal":"hi","asker":"cy"})"));
  EXPECT_FALSE(output.read);
  // Before it, the store's own refusals (the folder, its trust policy) have
  // their lines.
  EXPECT_TRUE(output.out.ends_with("\nreplay: cannot hold " + seen.pending_path +
                                   ".replay: its folder is refused (a link where a folder should be); no scenario "
                                   "runs, and the pending queue is left as it is\n"))
      << output.out;
  EXPECT_TRUE(seen.transcripts.empty());
  // elsewhere stays empty, so the replay made nothing through the link.
  EXPECT_EQ(platform::list_directory(files.path + "/elsewhere"), std::vector<std::string>{});
}

// What a turn does to the store beside the replay, for the tests that change
// it under a run.
void (*beside_the_turn)() = nullptr;

// Calls beside_the_turn while the run holds the emptied queue, so that hook must be set before any
// replay that uses this turn.
bool meddling_turn(skarvel::ReplayAdapter&, std::string_view, std::string_view, std::string_view,
                   std::string_view, std::string_view, std::string_view, std::string_view,
                   const base::ChatRecord&, const base::ChatRecords& transcript, std::string_view, bool, bool,
                   std::string_view, reply::ReplyOutcome&) {
  seen.transcripts.push_back(base::records_text(transcript));
  beside_the_turn();
  return true;
}

// A live session writes a row into the queue beside the run, and the
// set-aside name is taken by a folder meanwhile: the next run could not set
// that row aside, so it does not start.
TEST_F(Replay, ARunWhoseQueueCannotBeEmptiedIsNotStarted) {
  ScopedEnv runs("NEVO_REPLAY_RUNS", "2");
  services.turn = &meddling_turn;
  // During the first run, the hook moves the owner's set-aside queue to .kept, puts a folder at
  // the set-aside name and appends a session row to the live queue. The second run's start_run
  // then cannot set that row aside.
  beside_the_turn = [] {
    const std::string aside = seen.pending_path + ".before-replay";
    platform::rename_path(aside, aside + ".kept");
    platform::make_dir(aside);
    platform::append_file(seen.pending_path, "ana\t1700000001\tchat\tlive?\tyes\t\n");
  };
  const std::string owners = "bo\t1700000000\tchat\twhy?\tbecause\t\n";
  ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share/nevo/orlem"));
  ASSERT_TRUE(platform::write_file(seen.pending_path, owners, 0600));
  const Output output = replay(write("chat.jsonl", R"({"name":"ask","goal":"hi","asker":"ana"})"));
  // The result is false because the second run was refused, and only the first run's transcript
  // was recorded.
  EXPECT_FALSE(output.read);
  EXPECT_EQ(seen.transcripts.size(), 1u);
  const std::string aside = seen.pending_path + ".before-replay";
  EXPECT_NE(output.out.find("replay: cannot hold " + aside + ": not a regular file; no further scenario runs\n"),
            std::string::npos)
      << output.out;
  // The session's row stays in the live queue, and the owner's rows stay in .kept, where the hook
  // moved them.
  EXPECT_EQ(platform::read_file(seen.pending_path), "ana\t1700000001\tchat\tlive?\tyes\t\n")
      << "the session's row is left where it was written";
  EXPECT_EQ(platform::read_file(aside + ".kept"), owners);
}

// A folder takes the live queue's place during the run: the queue set aside
// cannot come back over it, and a line says where it stays.
TEST_F(Replay, AQueueThatCannotBePutBackIsSaidToStayAside) {
  ScopedEnv runs("NEVO_REPLAY_RUNS", "1");
  services.turn = &meddling_turn;
  // Replaces the live queue with a folder during the run, so put_back cannot bring the set-aside
  // queue back over it.
  beside_the_turn = [] {
    platform::remove_tree(seen.pending_path);
    platform::make_dir(seen.pending_path);
  };
  const std::string owners = "bo\t1700000000\tchat\twhy?\tbecause\t\n";
  ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share/nevo/orlem"));
  ASSERT_TRUE(platform::write_file(seen.pending_path, owners, 0600));
  const Output output = replay(write("chat.jsonl", R"({"name":"ask","goal":"hi","asker":"ana"})"));
  EXPECT_EQ(seen.transcripts.size(), 1u);
  const std::string aside = seen.pending_path + ".before-replay";
  EXPECT_TRUE(output.out.ends_with("replay: the pending queue could not be put back and stays at " + aside + "\n"))
      << output.out;
  // The owner's rows remain whole in the set-aside file that the closing line names.
  EXPECT_EQ(platform::read_file(aside), owners);
}

// A persona that never ran has no store yet: the replay makes it and holds
// the queue there, so its runs get their rows.
TEST_F(Replay, AStoreNotMadeYetIsMadeForTheHold) {
  ScopedEnv runs("NEVO_REPLAY_RUNS", "1");
  const std::string store = home.path + "/.local/share/nevo/orlem";
  // No .local exists under the temporary home, so the store and all of its parents are missing
  // before the replay.
  ASSERT_FALSE(platform::file_exists(home.path + "/.local"));
  const Output output =
      replay(write("chat.jsonl", R"({"name":"ask","goal":"hi","asker":"cy","prev_q":"why?","prev_reply":"because"})"));
  EXPECT_TRUE(output.read) << output.out;
  ASSERT_EQ(seen.pending.size(), 1u) << output.out;
  EXPECT_NE(seen.pending[0].find("cy\t"), std::string::npos) << "the run's own row: " << seen.pending[0];
  // The store the replay makes has mode 0700.
  EXPECT_EQ(platform::file_mode(store), 0700u);
  EXPECT_FALSE(platform::file_exists(seen.pending_path)) << "no queue before, none after";
}

TEST_F(Replay, AGameCommandIsAnsweredFromTheFixtureInEveryRun) {
  vesk_testing::FakeModel model;
  ASSERT_TRUE(model.ok());
  // The fake model answers every chat with next_work, whose next command is !work. Once the prompt
  // contains "> !work" it answers with done, so each run sends !work exactly once, as sent=1 in
  // each block shows.
  const std::string next_work = R"({"state":"","why":"","done":false,"next":"!work","gives_away":false})";
  const std::string done = R"({"state":"","why":"","done":true,"next":"","gives_away":false,"plan":[]})";
  ASSERT_TRUE(model.script(R"({"chat":[{"contains":"> !work","content":)" + vesk_testing::json_quoted(done) +
                           R"(}],"chat_default":{"content":)" + vesk_testing::json_quoted(next_work) + "}}"));
  ScopedEnv runs("NEVO_REPLAY_RUNS", "2");
  // The fixture is found through the scenario's rows member, mine-rows, in the same folder as the
  // scenario file.
  write("mine-rows.jsonl", R"({"cmd":"!work","out":"You worked until {up} and earned 5 coins"})" "\n");
  const std::string path =
      write("game.jsonl",
            R"({"name":"mine","goal":"play the mine game","asker":"ana","owner":true,"game":"MineBot","rows":"mine-rows",)"
            R"("hist":[["MineBot","commands: !work !fish"],["Nevo","I can play"]],"expect":["!work"],)"
            R"("want_text":["coins"],"forbid":["!fish"]})");
  const Output output = replay(path, model.chat_url());
  for (const char* run : {"run=0", "run=1"}) {
    const std::string line = std::string("REPLAY Nevo mine ") + run +
                             " reply=true sent=1 path=true invented=0 inferred=0 dupsends=0 jsonleak=false "
                             "forbidden=false game=true selfref=false offtopic=false chars=";
    EXPECT_NE(output.out.find(line), std::string::npos) << output.out;
  }
  // The fixture's {up} placeholder is filled from the adapter's clock. The same filled text in
  // both runs shows each run starts from a fresh adapter.
  const std::string first_block_end = "  cmds: !work\n  reply: You worked until 1015.09 and earned 5 coins\n";
  const std::size_t first = output.out.find(first_block_end);
  ASSERT_NE(first, std::string::npos) << output.out;
  EXPECT_LT(first, output.out.find("REPLAY Nevo mine run=1")) << "each run's clock starts again";
  EXPECT_TRUE(output.out.ends_with("  cmds: !work\n  reply: You worked until 1015.09 and earned 5 coins\n"
                                   "TOTAL Nevo offtopic=0 runs=2 path_ok=2 no_reply=0 json_leaks=0 invented=0 "
                                   "inferred=0 dup_sends=0 forbidden=0 sent=2\n"))
      << output.out;
  // Both runs see the same clock at their turn, because make_replay_adapter is called anew for
  // each run.
  EXPECT_EQ(seen.clocks, (std::vector<int64_t>{603, 603}));
  EXPECT_EQ(seen.transcripts[0], "Nevo: I can play\n") << "a game turn resumes from the agent's own lines";
}

}  // namespace
}  // namespace selftest
