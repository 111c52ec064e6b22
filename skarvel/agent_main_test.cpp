// The program itself, run as a child process with a cleared environment, a
// fresh HOME and an AI root of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "env/claims/gui_actions.h"
#include "env/core/env_model_turn.h"
#include "env/core/gui_session.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "selftest/tools_selftest.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/agent_process.h"
#include "testing/fake_model.h"
#include "testing/git_history.h"
#include "testing/process_tree.h"
#include "testing/test_server.h"

namespace {

using vesk_testing::AgentProcess;
using vesk_testing::FakeModel;
using vesk_testing::NodeServer;

// Holds what one child run gave back. status stays -1 unless a wait or a stop set it, and a run
// ended by a signal reads as 128 plus that signal, which the stop-signal tests compare against.
struct RunResult {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

// Runs the program with exactly this environment in `cwd`; killed when it has
// not ended within the tests' patience.
// A program that stays in its event loop is sent SIGTERM once its output holds
// `stop_after`.
RunResult run_program(std::vector<std::string> arguments, std::vector<std::string> environment,
                      const std::string& cwd, const std::string& stop_after = "") {
  // The child gets only `environment` and nothing of the test's own, so every setting a run sees
  // is listed by the caller.
  AgentProcess run(std::string(VESK_BINARY_DIR) + "/bin/skarvel", std::move(environment), cwd, arguments);
  RunResult result;
  // Without stop_after the program must end by itself, as start-up failures and modes do. With it,
  // the run is a chat session that would loop: it is watched until the text shows, then stopped,
  // and it is stopped also when the text never comes within the patience.
  if (stop_after.empty()) {
    result.status = run.wait_exit(vesk_testing::patience_s);
  } else {
    run.wait_for_text(stop_after, vesk_testing::patience_s);
    result.status = run.stop();
  }
  result.out = std::move(run.out);
  result.err = std::move(run.err);
  return result;
}

// A fresh HOME, a working directory outside any AI root, and an AI root that
// passes the seal (its root file holds the expected root) but has no fixtures.
class Agent : public ::testing::Test {
 protected:
  // An empty path means a temporary folder could not be made. Checking first keeps a run from
  // being given an empty HOME or AI root.
  void SetUp() override {
    ASSERT_FALSE(home.path.empty());
    ASSERT_FALSE(root.path.empty());
    ASSERT_FALSE(work.path.empty());
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    // The root file holds exactly the expected root, so the seal check passes. Tests that want it
    // to fail overwrite it.
    ASSERT_TRUE(platform::write_file(root_file(), tavrel::laws_root_expected()));
    // PATH is the only setting taken from the test's own environment, with a fallback when it is
    // unset, so commands looked up by name still resolve. Everything else starts from nothing.
    env = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
           "HOME=" + home.path, "VESK_AI_ROOT=" + root.path, "NEVO_LAZY_LOAD=1"};
  }

  RunResult run(std::vector<std::string> arguments = {}, const std::string& stop_after = "") {
    return run_program(std::move(arguments), env, work.path, stop_after);
  }

  std::string root_file() const { return root.path + "/vesk/a1/_tavrel_root.gf17"; }
  // No fixtures file is ever put in this root, so every start that reaches the environment
  // self-test prints this as its first line. Modes chosen before that self-test print nothing of
  // it.
  std::string no_fixtures_line() const {
    return "env selftest: no fixtures at " + root.path + "/zorlan/env/fixtures.jsonl\n";
  }
  std::string env_file() const { return home.path + "/.config/vesk/nevo.env"; }
  // Readable by its owner only, as a file that holds secrets should be.
  void write_env_file(const std::string& text, unsigned mode = 0600) {
    ASSERT_TRUE(platform::make_dirs(home.path + "/.config/vesk"));
    ASSERT_TRUE(platform::write_file(env_file(), text, mode));
    ASSERT_EQ(chmod(env_file().c_str(), mode), 0);
  }

  platform::TempDir home{"agent-home"};
  platform::TempDir root{"agent-root"};
  platform::TempDir work{"agent-work"};
  std::vector<std::string> env;
};

// With no credentials the start runs all the way to the login step and stops there. Its output is
// the fixtures line and one credentials line, and it exits with 2, the status for a login that
// cannot go ahead.
TEST_F(Agent, MissingCredentialsPrintOneLineAndExit2) {
  const RunResult result = run();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, no_fixtures_line() + "Nevo missing Raror credentials in " + env_file() + "\n");
  EXPECT_EQ(result.err, "");
  // The data directory exists now, and start-up wrote no state file in it.
  const std::string data_dir = home.path + "/.local/share/nevo";
  // The data folder takes the persona's name in lower case: Nevo gives nevo, and in the grammar
  // test below Kestel gives kestel.
  EXPECT_TRUE(platform::is_directory(data_dir + "/env"));
  for (const char* file : {"/ids", "/heartbeat", "/heartbeat.seen", "/env/users"}) {
    EXPECT_FALSE(platform::file_exists(data_dir + file)) << file;
  }
}

// A writer killed in the middle of an atomic rewrite leaves its temporary
// file: the next start removes those whose writer no longer runs, in the data
// folder, the folders below it and a games folder elsewhere, and keeps those
// of a writer that runs.
TEST_F(Agent, AStartRemovesTheTemporaryFilesOfWritersThatNoLongerRun) {
  const platform::TempDir games{"agent-games"};
  ASSERT_FALSE(games.path.empty());
  const std::string data = home.path + "/.local/share/nevo";
  // The ended process's id stands for a dead writer, and the test's own id for one that still
  // runs. Each temporary name carries the writer's id between .tmp- and a final counter.
  const std::string gone = std::to_string(vesk_testing::ended_process_id());
  const std::string running = std::to_string(::getpid());
  // The dead writer's files sit at several depths below the data folder, down to orlem/tmap and
  // orlem/skills. One sits in a rockhop folder of a games folder outside it, which is searched one
  // level down.
  const std::vector<std::string> left_by_the_dead = {
      data + "/.ids.tmp-" + gone + "-1",
      data + "/env/.users.tmp-" + gone + "-2",
      data + "/orlem/.facts.tsv.tmp-" + gone + "-3",
      data + "/orlem/tmap/.tmap.tsv.tmp-" + gone + "-1",
      data + "/orlem/skills/.facts.tsv.tmp-" + gone + "-1",
      data + "/dwel/.chan_hist.jsonl.tmp-" + gone + "-1",
      games.path + "/rockhop/.claims.tsv.tmp-" + gone + "-4",
  };
  const std::vector<std::string> kept = {
      data + "/orlem/.facts.tsv.tmp-" + running + "-1",
      games.path + "/rockhop/.claims.tsv.tmp-" + running + "-1",
  };
  // Both lists are written the same way, parents first, so the only difference the program can see
  // is the writer id in each name.
  for (const std::vector<std::string>* paths : {&left_by_the_dead, &kept}) {
    for (const std::string& path : *paths) {
      ASSERT_TRUE(platform::make_dirs(path.substr(0, path.rfind('/'))));
      ASSERT_TRUE(platform::write_file(path, "half a table\n")) << path;
    }
  }
  env.push_back("NEVO_GAMES_DIR=" + games.path);
  // Status 2 shows the start got past the clean-up and on to the login step.
  EXPECT_EQ(run().status, 2);  // without credentials, once start-up is through
  for (const std::string& path : left_by_the_dead) EXPECT_FALSE(platform::file_exists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(platform::file_exists(path)) << path;
}

TEST_F(Agent, EnvironmentFileIsReadByItsGrammar) {
  // The test expects Kestel. The commented line and the empty value leave the name unset, and
  // NEVO_NAME_SUFFIX is another key. The blanks around the equals sign, the quotes and the
  // carriage return are stripped. The later NEVO_NAME=Later does not replace the value already
  // read. A user name without a password still counts as missing credentials.
  write_env_file(
      "# NEVO_NAME=Commented\n"
      "NEVO_NAME=\n"
      "NEVO_NAME_SUFFIX=Longer\n"
      "NEVO_NAME = \"Kestel\"\r\n"
      "NEVO_NAME=Later\n"
      "NEVO_RAROR_USER=bot\n");
  const RunResult result = run();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, no_fixtures_line() + "Kestel missing Raror credentials in " + env_file() + "\n");
  EXPECT_TRUE(platform::is_directory(home.path + "/.local/share/kestel/env"));
}

// No credentials: start-up ends before any request could go out, right after
// the warnings that would come before the login.
TEST_F(Agent, SecretsInTheClearAreWarnedOfBeforeTheLogin) {
  // A plain-http warning names only the host. User and password in the URL are left out, the
  // scheme matches in any case, and an IPv6 host loses its brackets.
  const auto plain_http_of = [](const std::string& host) {
    return "Nevo warning: the chat server " + host +
           " is on another machine and reached over plain http, so the Raror password and token would travel "
           "unencrypted; use https://\n";
  };
  const std::string plain_http = plain_http_of("chat.example.invalid");
  const auto readable = [this](const std::string& mode) {
    return "Nevo warning: the settings file " + env_file() + " can be read by other accounts (mode " + mode +
           ") and may hold the Raror password and token; chmod 600 it\n";
  };
  struct Row {
    const char* url;
    unsigned file_mode;  // 0: no settings file
    std::string warnings;
  };
  // Rows with mode 0 have no settings file. A file readable by group or others is warned of with
  // its octal mode, while 0600 is not. Loopback hosts draw no plain-http warning. The last row
  // shows the order: the http warning comes before the file warning.
  const Row rows[] = {
      {"http://chat.example.invalid:3000/", 0, plain_http},
      {"HTTP://sam:pw@chat.example.invalid:3000", 0, plain_http_of("chat.example.invalid")},
      {"http://[fe80::1]/", 0, plain_http_of("fe80::1")},
      {"https://chat.example.invalid", 0, ""},
      {"http://localhost:9", 0, ""},
      {"http://127.0.0.2:9", 0, ""},
      {"http://[::1]:9", 0, ""},
      {"http://127.0.0.1:9", 0644, readable("0644")},
      {"http://127.0.0.1:9", 0604, readable("0604")},
      {"http://127.0.0.1:9", 0600, ""},
      {"http://chat.example.invalid:3000", 0640, plain_http + readable("0640")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url) + " " + std::to_string(row.file_mode));
    // Removed first, so a row without a file does not inherit the previous row's file and mode.
    platform::remove_tree(env_file());
    if (row.file_mode != 0) write_env_file("NEVO_NAME=Nevo\n", row.file_mode);
    std::vector<std::string> with_url = env;
    with_url.push_back(std::string("NEVO_RAROR_URL=") + row.url);
    // The URL goes into this row's copy of the settings, not into the fixture's list, which later
    // rows reuse.
    const RunResult result = run_program({}, with_url, work.path);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, no_fixtures_line() + row.warnings + "Nevo missing Raror credentials in " + env_file() + "\n");
  }
}

TEST_F(Agent, TokenStartsTheSessionWithItsBanner) {
  // The chat URL ends in two slashes and the model URL in one. The banner shows the chat URL with
  // them dropped, and the completions path joined to the model URL without a doubled slash.
  write_env_file("NEVO_RAROR_TOKEN=tok\nNEVO_RAROR_URL=http://127.0.0.1:9//\nVESK_GGUF_URL=http://127.0.0.1:8/\n");
  // No server there: the event loop reports the lost link and goes on trying.
  const RunResult result = run({}, "reconnecting in 3s...\n");
  EXPECT_EQ(result.status, 0) << "a stop from outside ends the loop cleanly";
  const std::string start = no_fixtures_line() +
                            "Nevo (native Zorlan skarvel, lazy_load=true) connecting to http://127.0.0.1:9 -> "
                            "http://127.0.0.1:8/v1/chat/completions\n"
                            "Nevo Raror disconnected (";
  // Only the output up to the disconnect's opening parenthesis is compared, so the reason given
  // and the retry lines after it are left open.
  EXPECT_EQ(result.out.substr(0, start.size()), start) << result.out;
  EXPECT_EQ(result.err, "");
}

// The fake Raror server's login endpoint.
class AgentLogin : public Agent {
 protected:
  // Every login test points the program at the fake server, with a trailing slash, and sets the
  // user name. Each test adds a password and scripts the server's answer.
  void SetUp() override {
    Agent::SetUp();
    ASSERT_TRUE(server.ok());
    env.push_back("NEVO_RAROR_URL=" + server.url() + "/");
    env.push_back("NEVO_RAROR_USER=nevo-bot");
  }
  void script_login(const std::string& login) {
    // An empty reply from the control endpoint counts as a failed scripting and stops the test.
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/script", "{\"login\":" + login + "}"), "");
  }
  std::vector<platform::JsonValue> logins() {
    std::optional<platform::JsonValue> list =
        platform::json_parse(vesk_testing::control_call(server, "GET", "/_control/logins"));
    return list ? list->items : std::vector<platform::JsonValue>{};
  }

  NodeServer server{vesk_testing::source_path("testing/fake_raror.js")};
};

TEST_F(AgentLogin, RefusedLoginPrintsTwoLinesAndExits2) {
  // The 401 body carries an error text, yet the expected line ends in an empty err= field, so that
  // text is not printed.
  script_login(R"({"status":401,"body":{"error":"no"}})");
  env.push_back("NEVO_RAROR_PASSWORD=wrong");
  const RunResult result = run();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, no_fixtures_line() + "raror login HTTP 401 err=\nNevo Raror login failed\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(logins().size(), 1u) << "no retry";
}

TEST_F(AgentLogin, TokenOfAnotherKindFailsWithOneLine) {
  // The body is a string holding a token member twice, first a number and then a string. The
  // expected failure shows the later string does not stand in for the number.
  script_login(R"({"status":200,"body":"{\"token\":7,\"token\":\"late\"}"})");
  env.push_back("NEVO_RAROR_PASSWORD=pw");
  const RunResult result = run();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, no_fixtures_line() + "Nevo Raror login failed\n");
}

TEST_F(AgentLogin, LoginBodyIsByteExactAndItsTokenIsUsed) {
  script_login(R"({"status":200,"body":{"token":"t-1"}})");
  // The fake server accepts only the tokens listed here for the chat session, so reaching the
  // listening banner shows the login's token was the one used.
  ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/script", R"({"tokens":["t-1"]})"), "");
  // The password has leading and trailing blanks, a quote, a backslash and a tab. It must reach
  // the server untrimmed and JSON-escaped, as the expected body shows.
  env.push_back(std::string("NEVO_RAROR_PASSWORD=") + " q\"u\\o\tte ");  // untrimmed from the process
  const RunResult result = run({}, "listening as");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string start = no_fixtures_line() + "Nevo (native Zorlan skarvel, lazy_load=true) connecting to " +
                            server.url() + " -> http://127.0.0.1:8807/v1/chat/completions\n" +
                            "Nevo (native Zorlan) listening as nevo (id=1) on " + server.url();
  EXPECT_EQ(result.out.substr(0, start.size()), start) << result.out;
  // Connect packets begin with 40. Exactly one must have been sent, and it must carry the login's
  // token.
  std::vector<std::string> connects;
  for (const platform::JsonValue& packet : platform::json_parse(
           vesk_testing::control_call(server, "GET", "/_control/packets")).value_or(platform::JsonValue{}).items) {
    const std::string text = platform::json_string_member(packet, "text").value_or("");
    if (text.starts_with("40")) connects.push_back(text);
  }
  EXPECT_EQ(connects, std::vector<std::string>{R"(40{"token":"t-1"})"}) << "the login's token, once";

  const std::vector<platform::JsonValue> sent = logins();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(platform::json_string_member(sent[0], "body"),
            R"({"username":"nevo-bot","password":" q\"u\\o\tte ","eulaVersion":"2.0","ageVerified":true})");
  const platform::JsonValue* headers = platform::json_member(sent[0], "headers");
  ASSERT_NE(headers, nullptr);
  EXPECT_EQ(platform::json_string_member(*headers, "content-type"), "application/json");
  EXPECT_EQ(platform::json_string_member(*headers, "accept"), "application/json");
}

TEST_F(AgentLogin, ModesNeverLogIn) {
  // Each mode runs to its end, whatever its status. What counts is that none of them sent a login
  // request.
  for (const char* mode : {"--scrub-orlem", "--selftest", "--replay", "--gui"}) {
    SCOPED_TRACE(mode);
    run({mode});
  }
  EXPECT_TRUE(logins().empty());
}

TEST_F(Agent, WrongLawsRootFileHaltsWith17AndOnlyItsLine) {
  // (c + 1) % 17 never equals c for any byte value, so the copy keeps its length and differs from
  // the expected root in exactly one byte.
  std::string altered = tavrel::laws_root_expected();
  altered[5] = static_cast<char>((altered[5] + 1) % 17);
  ASSERT_TRUE(platform::write_file(root_file(), altered));
  // The seal is checked before any mode is chosen. So a normal start, the self-test and the scrub
  // mode all end alike: only the halt line on standard error, nothing on standard output.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--selftest"},
        std::vector<std::string>{"--scrub-orlem"}}) {
    SCOPED_TRACE(arguments.empty() ? "(no mode)" : arguments[0]);
    const RunResult result = run(arguments);
    EXPECT_EQ(result.status, 17);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "[TAVREL TAMPER HALT] _tavrel_root.gf17 altered on disk\n");
  }
  EXPECT_FALSE(platform::file_exists(home.path + "/.local")) << "nothing was touched before the seal";
}

TEST_F(Agent, ShortLawsRootFileHaltsAsCorrupted) {
  // A root file cut short is told apart from an altered one of full length: the halt line says
  // corrupted instead of altered.
  ASSERT_TRUE(platform::write_file(root_file(), tavrel::laws_root_expected().substr(0, 33)));
  const RunResult result = run({"--selftest"});
  EXPECT_EQ(result.status, 17);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "[TAVREL TAMPER HALT] corrupted _tavrel_root.gf17\n");
}

TEST_F(Agent, SelftestWithoutFixturesExits1) {
  // The self-test mode runs the environment self-test once. Without fixtures it exits with 1
  // before the tools self-test, and unlike a normal start it makes no data folder.
  const RunResult result = run({"--selftest"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, no_fixtures_line()) << "no second self-test run and no tools self-test";
  EXPECT_FALSE(platform::file_exists(home.path + "/.local")) << "no data directory in a mode";
}

// The self-test mode with everything it reads: our fixtures and knowledge
// data in the AI root and the home, the fake compiler, and persona stores that
// are repositories already, so that a commit or a planning file would show.
class AgentSelftest : public Agent {
 protected:
  void SetUp() override {
    Agent::SetUp();
    namespace fs = std::filesystem;
    // Each copy step is checked through the error code right after it, so a missing source file
    // stops the set-up with its name.
    std::error_code error;
    for (const char* data : {"zorlan/env/fixtures.jsonl", "zorlan/orlem/policy.tsv", "vesk/serve/kb/raror_selfhost.md"}) {
      fs::create_directories(fs::path(root.path + "/" + data).parent_path(), error);
      fs::copy_file(vesk_testing::source_path(data), root.path + "/" + data, error);
      ASSERT_FALSE(error) << data << ": " << error.message();
    }
    fs::create_directories(home.path + "/ai/vesk-lang/zorlan", error);
    fs::copy(vesk_testing::source_path("testing/vesk-tarrow-site"), site_copy(), fs::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    fs::copy_file(vesk_testing::source_path("testing/ZORLAN.md"), home.path + "/ai/vesk-lang/zorlan/ZORLAN.md", error);
    ASSERT_FALSE(error) << error.message();
    // Each store becomes a git repository with one empty commit named seed. Any commit the
    // self-test makes, or any file it leaves in a store, then shows in the log or the status.
    for (const std::string& store : stores()) {
      ASSERT_TRUE(platform::make_dirs(store));
      vesk_testing::git_output(store, "init -q");
      vesk_testing::git_output(store, "-c user.name=t -c user.email=t@t.invalid commit -q --allow-empty -m seed");
      ASSERT_EQ(vesk_testing::commit_messages(store), std::vector<std::string>{"seed"}) << store;
    }
    // ZRC_BIN and ZRC_LIB point the self-test's compile cases at the fake_zrc tools from the
    // source tree.
    env.push_back("ZRC_BIN=" + vesk_testing::source_path("testing/fake_zrc"));
    env.push_back("ZRC_LIB=" + vesk_testing::source_path("testing/fake_zrc_lib"));
    // Scratch folders already in /tmp are noted before the run, so only folders made after this
    // are held against it.
    scratch_before = scratch_folders();
  }

  std::string site_copy() const { return home.path + "/ai/vesk-tarrow-site"; }
  std::vector<std::string> stores() const {
    return {home.path + "/.local/share/nevo/orlem", home.path + "/.local/share/kestel/orlem"};
  }

  // Through the error-code form, an unreadable /tmp yields an empty set instead of an exception.
  static std::set<std::string> scratch_folders() {
    std::set<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("vesk-tselftest-")) found.insert(entry.path().string());
    }
    return found;
  }

  // Other tests make and remove scratch folders of their own meanwhile: a new
  // one that never goes away is the run's.
  std::set<std::string> scratch_left() const {
    // Polls for up to the tests' patience. A new scratch folder may belong to another test, which
    // removes it in time, so only folders still present at the deadline are returned. An empty
    // result returns at once.
    std::set<std::string> left;
    const double deadline = platform::mono_seconds() + vesk_testing::patience_s;
    do {
      left.clear();
      for (const std::string& folder : scratch_folders())
        if (!scratch_before.contains(folder)) left.insert(folder);
      if (left.empty()) break;
      platform::sleep_millis(100);
    } while (platform::mono_seconds() < deadline);
    return left;
  }

  // Playbooks and task lists that the run left anywhere it may write.
  std::vector<std::string> planning_files() const {
    // Walks the home, the AI root and the working folder for anything named playbooks or
    // taskflow.tsv, or ending in selftest_pb.md.
    std::vector<std::string> found;
    for (const std::string& top : {home.path, root.path, work.path}) {
      std::error_code error;
      for (auto it = std::filesystem::recursive_directory_iterator(top, error);
           it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == "playbooks" || name == "taskflow.tsv" || name.ends_with("selftest_pb.md"))
          found.push_back(it->path().string());
      }
    }
    return found;
  }

  // The first line, which must be a passing environment self-test, and the rest.
  static std::pair<std::string, std::string> env_line_and_rest(const std::string& out) {
    const std::size_t end = out.find('\n');
    if (end == std::string::npos) return {out, ""};
    return {out.substr(0, end), out.substr(end + 1)};
  }

  std::set<std::string> scratch_before;
};

TEST_F(AgentSelftest, BothStagesPassAndLeaveNothingBehind) {
  const RunResult result = run({"--selftest"});
  EXPECT_EQ(result.status, 0) << result.out;
  // The first line must be the passing environment self-test, and the rest exactly the tools
  // summary line, so no other line may appear.
  const auto [env_line, rest] = env_line_and_rest(result.out);
  EXPECT_TRUE(env_line.starts_with("env selftest: ") && env_line.ends_with(" ok")) << env_line;
  EXPECT_EQ(rest, std::string(selftest::kToolsSummaryLine) + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(scratch_left(), std::set<std::string>{});
  // A log holding seed alone and an empty porcelain status, untracked files included, mean the run
  // neither committed nor left a file in either store.
  for (const std::string& store : stores()) {
    EXPECT_EQ(vesk_testing::commit_messages(store), std::vector<std::string>{"seed"}) << store;
    EXPECT_EQ(vesk_testing::git_output(store, "status --porcelain --untracked-files=all"), "") << store;
  }
  EXPECT_EQ(planning_files(), std::vector<std::string>{});
}

// A run that stops at a case prints that case's line after the environment
// self-test's and nothing more, exits 1 and removes its scratch folder too.
TEST_F(AgentSelftest, ARunStopsAtTheFirstFailingCase) {
  // A compiler that prints an internal error and exits with 1. Mode 0755 lets it be run through
  // ZRC_BIN.
  const std::string failing_compiler = work.path + "/zrc";
  ASSERT_TRUE(
      platform::write_file(failing_compiler, "#!/bin/sh\necho 'zrc: internal compiler error'\nexit 1\n", 0755));
  struct Row {
    const char* name;
    std::vector<std::string> settings;
    bool site_copy;
    std::string line;  // the whole line, or its start when `whole` is false
    bool whole;
  };
  // Three ways to stop at a case. The Kestel persona fails its identity case, a missing site copy
  // fails the crypt case, and the failing compiler fails the 3-SAT build with its output quoted.
  // The last two rows are matched by the start of the line only.
  const Row rows[] = {
      {"Kestel persona", {"NEVO_NAME=Kestel"}, true, "tools_selftest FAIL kestel identity/hw/parrot guard\n", true},
      {"no site copy", {}, false, "tools_selftest FAIL vesk_kb crypt: ", false},
      {"failing compiler", {"ZRC_BIN=" + failing_compiler}, true,
       "tools_selftest FAIL zorlan 3-SAT/spec: zrc build FAILED:\nzrc: internal compiler error\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code error;
    // The site copy is moved away for its row and back after the run, so later rows find it. error
    // stays clear on rows that move nothing.
    if (!row.site_copy) std::filesystem::rename(site_copy(), work.path + "/site-away", error);
    ASSERT_FALSE(error) << error.message();
    std::vector<std::string> settings = env;
    for (const std::string& setting : row.settings) {
      // The prefix keeps the equals sign. A row's ZRC_BIN=... replaces the fixture's ZRC_BIN
      // entry, and NEVO_NAME=Kestel any NEVO_NAME, without touching a key that merely begins with
      // the same letters.
      const std::string name = setting.substr(0, setting.find('=') + 1);
      std::erase_if(settings, [&](const std::string& held) { return held.starts_with(name); });
      settings.push_back(setting);
    }
    const RunResult result = run_program({"--selftest"}, settings, work.path);
    if (!row.site_copy) std::filesystem::rename(work.path + "/site-away", site_copy(), error);
    EXPECT_EQ(result.status, 1);
    const auto [env_line, rest] = env_line_and_rest(result.out);
    EXPECT_TRUE(env_line.starts_with("env selftest: ") && env_line.ends_with(" ok")) << env_line;
    if (row.whole) {
      EXPECT_EQ(rest, row.line);
    } else {
      EXPECT_TRUE(rest.starts_with(row.line)) << rest;
    }
    // Even a run that stops at a failing case must remove its scratch folder.
    EXPECT_EQ(scratch_left(), std::set<std::string>{});
  }
}

TEST_F(Agent, ModeNamesMatchOnlyExactlyAtIndexOne) {
  // Each list holds the arguments after the program path. A mode counts only as its exact
  // lower-case name in first place, so a capitalised name, a mode in second place or one with =1
  // appended falls through to a normal start.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--SELFTEST"}, std::vector<std::string>{"x", "--selftest"},
        std::vector<std::string>{"--Scrub-Orlem"}, std::vector<std::string>{"--gui=1"}}) {
    SCOPED_TRACE(arguments[0]);
    const RunResult result = run(arguments);
    EXPECT_EQ(result.status, 2) << "a normal start, ending at the credentials";
    EXPECT_EQ(result.out, no_fixtures_line() + "Nevo missing Raror credentials in " + env_file() + "\n");
  }
}

TEST_F(Agent, ScrubRunsBeforeTheSelfTestAndIgnoresLaterArguments) {
  // The scrub mode is chosen before the environment self-test, so no env selftest line appears and
  // the later --selftest is never read. It runs for Kestel before Nevo.
  const RunResult result = run({"--scrub-orlem", "--selftest"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find("env selftest"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("scrub_orlem(Kestel)"), std::string::npos) << result.out;
  EXPECT_LT(result.out.find("scrub_orlem(Kestel)"), result.out.find("scrub_orlem(Nevo)"));
}

TEST_F(Agent, ReplayWithoutAReadableScenarioFileExits1) {
  // Replay is chosen after the environment self-test, so its lines follow the fixtures line.
  // Without a file it prints its usage line, and with a missing file its failure line, ignoring
  // anything after the file name.
  RunResult result = run({"--replay"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, no_fixtures_line() +
                            "--replay wants a scenario file, one JSON scenario a line: skarvel --replay FILE\n");
  result = run({"--replay", "missing.jsonl", "ignored"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, no_fixtures_line() + "no scenarios at missing.jsonl\n");
}

// A model that only ever says done is refused until the run gives up; the
// refusals still make a transcript, so the session ends with a progress note.
TEST_F(Agent, GuiRunOfAModelThatAlwaysSaysDoneEndsInADeadEndWithAReport) {
  FakeModel model;
  ASSERT_TRUE(model.ok());
  // Chats whose prompt holds the player text get the progress note. Every other chat gets a step
  // that claims done without acting, which the run refuses each time.
  ASSERT_TRUE(model.script(
      R"({"chat":[{"contains":"You are the player.","content":"I could not act on the screen yet, so I stopped."}],)"
      R"("chat_default":{"content":"{\"state\":\"\",\"why\":\"\",\"done\":true,\"next\":\"\",)"
      R"(\"gives_away\":false,\"plan\":[],\"kind\":\"\",\"gauge\":\"\",\"less\":false}"}})"));
  env.push_back("NEVO_ENV_URL=" + model.url());
  const RunResult result = run({"--gui"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("\nGUI RUN app=desktop sent=0 end=dead end secs="), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with("\nREPORT: I could not act on the screen yet, so I stopped.\n")) << result.out;

  const std::vector<vesk_testing::SentChat> chats = model.chats();
  // Five refused steps end the run as a dead end. The sixth chat is the note, sent with
  // temperature 0.1 and given the goal, the ending and every refusal.
  ASSERT_EQ(chats.size(), 6u) << "five steps and the note";
  EXPECT_TRUE(chats[5].system.starts_with("You are the player.")) << chats[5].system;
  EXPECT_EQ(chats[5].temperature, "0.1");
  std::string refusals;
  for (int i = 0; i < 5; ++i) {
    refusals += "> (done)\n(not accepted: you have not acted yet, so your own state is unknown; nothing printed for "
                "other people is yours)\n";
  }
  EXPECT_EQ(chats[5].user, "GOAL: look at the screen and explore the visible controls\nENDED: dead end\nRUN "
                           "FACTS:\nACTIONS AND REPLIES:\n" + refusals);
}

TEST_F(Agent, ReplayPrintsABlockPerRunAndTheTotals) {
  FakeModel model;
  ASSERT_TRUE(model.ok());
  env.push_back("VESK_GGUF_URL=" + model.url());
  env.push_back("NEVO_ENV_URL=" + model.url());
  // Every completion gets the same reply, so both runs must print it. NEVO_REPLAY_RUNS=2 gives the
  // run=0 and run=1 blocks.
  ASSERT_TRUE(model.script(R"({"completion_default":{"content":"Hi ana, good to see you."}})"));
  env.push_back("NEVO_REPLAY_RUNS=2");
  ASSERT_TRUE(platform::write_file(work.path + "/s.jsonl",
                                   "{\"name\":\"hello\",\"goal\":\"hi there\",\"asker\":\"ana\"}\n"));
  const RunResult result = run({"--replay", "s.jsonl"});
  EXPECT_EQ(result.status, 0);
  const std::string reply = "\n  cmds: \n  reply: Hi ana, good to see you.\n";
  for (const char* block : {"REPLAY Nevo hello run=0 reply=true sent=0 path=true ",
                            "REPLAY Nevo hello run=1 reply=true sent=0 path=true "}) {
    const std::size_t at = result.out.find(block);
    ASSERT_NE(at, std::string::npos) << result.out;
    // The text after each block's header line must begin with the empty cmds line and then the
    // reply line.
    EXPECT_EQ(result.out.compare(result.out.find('\n', at), reply.size(), reply), 0) << result.out;
  }
  // The totals line closes the output: two runs, both on the expected path, each with a reply, and
  // nothing sent.
  EXPECT_TRUE(result.out.ends_with("TOTAL Nevo offtopic=0 runs=2 path_ok=2 no_reply=0 json_leaks=0 invented=0 "
                                   "inferred=0 dup_sends=0 forbidden=0 sent=0\n"))
      << result.out;
}

// The first replay under a fresh HOME, with the trust policy the AI root
// ships: the store is made on the way, its policy is seeded once it is there,
// and no line tells of a file that failed, not one the same run then writes.
TEST_F(Agent, AFirstReplayUnderAFreshHomeTellsNoFailureOfAFileItWrites) {
  FakeModel model;
  ASSERT_TRUE(model.ok());
  env.push_back("VESK_GGUF_URL=" + model.url());
  env.push_back("NEVO_ENV_URL=" + model.url());
  env.push_back("NEVO_REPLAY_RUNS=1");
  // The AI root gets the shipped policy, so the replay can seed the new store with it. Afterwards
  // the store's policy must equal the source.
  const std::optional<std::string> policy = platform::read_file(vesk_testing::source_path("zorlan/orlem/policy.tsv"));
  ASSERT_TRUE(policy.has_value());
  ASSERT_TRUE(platform::make_dirs(root.path + "/zorlan/orlem"));
  ASSERT_TRUE(platform::write_file(root.path + "/zorlan/orlem/policy.tsv", *policy));
  ASSERT_TRUE(platform::write_file(work.path + "/s.jsonl",
                                   "{\"name\":\"hello\",\"goal\":\"hi there\",\"asker\":\"ana\"}\n"));
  const RunResult result = run({"--replay", "s.jsonl"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("TOTAL Nevo "), std::string::npos) << result.out;
  // No line on either stream may speak of a file, as a report of a failed read or write would,
  // even though the store and its files are made during this same run.
  for (const std::string& told : {result.out, result.err}) {
    EXPECT_EQ(told.find("file "), std::string::npos) << told;
  }
  EXPECT_EQ(platform::read_file(home.path + "/.local/share/nevo/orlem/policy.tsv").value_or("<none>"), *policy);
}

// The owner's queue and a scenario whose asker has a row in it.
class AgentReplayQueue : public Agent {
 protected:
  void SetUp() override {
    Agent::SetUp();
    ASSERT_TRUE(platform::make_dirs(store));
    ASSERT_TRUE(platform::write_file(work.path + "/s.jsonl",
                                     R"({"name":"ask","goal":"and then?","asker":"bo","prev_q":"why?",)"
                                     R"("prev_reply":"because"})"
                                     "\n"));
  }
  // Plants the owner's queue, starts a replay of s.jsonl against a model that
  // never answers and, once its first run waits for the model with the
  // scenario's row live, sends the signal. Gives the replay's exit status.
  int replay_ended_by(int signal) {
    FakeModel model;
    EXPECT_TRUE(model.ok());
    // One route for every path holds each request open with no answer, so the first run waits on
    // the model until the signal comes.
    EXPECT_TRUE(model.route(R"({"path":"/","prefix":true,"hold":true,"body":"{}"})"));
    EXPECT_TRUE(platform::write_file(queue, owners, 0600));
    std::vector<std::string> with_model = env;
    with_model.push_back("VESK_GGUF_URL=" + model.url());
    with_model.push_back("NEVO_ENV_URL=" + model.url());
    AgentProcess replay(std::string(VESK_BINARY_DIR) + "/bin/skarvel", with_model, work.path, {"--replay", "s.jsonl"});
    // The signal goes out only once the model holds a request and the queue begins with a row for
    // bo, the scenario's asker. So it always lands while that row is live.
    const bool waiting = replay.wait_for(
        [&] { return !model.requests().empty() && platform::read_file(queue).value_or("").starts_with("bo\t"); },
        vesk_testing::patience_s);
    EXPECT_TRUE(waiting) << replay.out;
    // -1 when the wait ran out or the kill failed, so the caller's status check fails instead of
    // waiting on a run that got no signal.
    if (!waiting || kill(replay.pid(), signal) != 0) return -1;
    return replay.wait_exit(AgentProcess::stop_limit_s);
  }

  const std::string store = home.path + "/.local/share/nevo/orlem";
  const std::string queue = store + "/pending.tsv";
  // The owner's queue: tab-separated rows for ana and then bo. A live replay queue begins with a
  // bo row instead, which is how the waits tell that the replay's row is in place.
  const std::string owners =
      "ana\t1700000000\tchat\tand now?\tnot yet\t\nbo\t1700000001\tchat\twhat is real?\tthis row\t\n";
};

// Stopped while a run waits for the model, the replay puts the owner's queue
// back before the signal ends it: the scenario's row never stays live.
TEST_F(AgentReplayQueue, AReplayEndedByAStopSignalLeavesThePendingQueueAsItWas) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    // A caught SIGTERM or SIGINT still ends the replay with 128 plus the signal. By then the queue
    // is back with its own rows and mode 0600, and no aside copy is left.
    EXPECT_EQ(replay_ended_by(signal), 128 + signal);
    EXPECT_EQ(platform::read_file(queue), owners);
    EXPECT_EQ(platform::file_mode(queue), 0600u);
    EXPECT_FALSE(platform::file_exists(queue + ".before-replay"));
  }
}

// Another replay holds the queue: this one says so in one line and waits for
// it, touching nothing, until the other ends or a stop ends the wait.
TEST_F(AgentReplayQueue, AReplayWhoseHoldAnotherReplayHasTakenWaitsForIt) {
  ASSERT_TRUE(platform::write_file(work.path + "/none.jsonl", ""));
  const std::string waiting = "replay: another replay holds " + queue + ", waiting for it to end\n";
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped while it waits" : "the other replay ends");
    ASSERT_TRUE(platform::write_file(queue, owners, 0600));
    // An exclusive flock on the queue's .replay file plays the other replay. The replay under test
    // must print its wait line once and leave the queue and its aside copy untouched.
    const int other = ::open((queue + ".replay").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    AgentProcess replay(std::string(VESK_BINARY_DIR) + "/bin/skarvel", env, work.path, {"--replay", "none.jsonl"});
    EXPECT_TRUE(replay.wait_for_text(waiting, vesk_testing::patience_s)) << replay.out;
    EXPECT_EQ(platform::read_file(queue), owners);
    EXPECT_FALSE(platform::file_exists(queue + ".before-replay"));
    int status = -1;
    // When stopped, the signal comes while the lock is still held, and the run ends with 128 plus
    // SIGTERM and no totals. Otherwise the lock is dropped first, and the replay goes on through
    // its empty scenario file to exit 0 with a totals line.
    if (stopped) {
      status = replay.stop();
      ::close(other);
    } else {
      ::close(other);
      status = replay.wait_exit(AgentProcess::stop_limit_s);
    }
    EXPECT_EQ(status, stopped ? 128 + SIGTERM : 0) << replay.out;
    EXPECT_EQ(replay.count(waiting), 1) << replay.out;
    EXPECT_EQ(replay.out.find("TOTAL Nevo") != std::string::npos, !stopped) << replay.out;
    EXPECT_EQ(platform::read_file(queue), owners);
    EXPECT_FALSE(platform::file_exists(queue + ".before-replay"));
  }
}

// A replay killed outright cannot put the owner's queue back: the next start
// does, without the row the replay wrote and with a row written after it.
TEST_F(AgentReplayQueue, AKilledReplaysQueueComesBackAtTheNextStart) {
  ASSERT_TRUE(platform::write_file(work.path + "/none.jsonl", ""));
  struct Row {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> settings;
    std::string stop_after;  // "": it ends by itself
  };
  // A chat session and a replay both restore the queue at start. The chat session loops, so it is
  // stopped once it reports the lost link, while the replay of an empty file ends by itself.
  const Row rows[] = {
      {"a chat session", {}, {"NEVO_RAROR_TOKEN=tok", "NEVO_RAROR_URL=http://127.0.0.1:9/"}, "reconnecting in 3s..."},
      {"a replay", {"--replay", "none.jsonl"}, {}, ""},
  };
  const std::string written_after = "cy\t1700000002\tchat\tstill there?\tyes\t\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // SIGKILL cannot be caught, so the aside copy stays beside a live queue that begins with the
    // replay's bo row.
    ASSERT_EQ(replay_ended_by(SIGKILL), 128 + SIGKILL);
    ASSERT_TRUE(platform::file_exists(queue + ".before-replay"));
    const std::string live = platform::read_file(queue).value_or("");
    ASSERT_TRUE(live.starts_with("bo\t")) << live;
    // A row added after the killed replay's must survive. The next start brings back the owner's
    // rows and keeps this one, dropping only the replay's row.
    ASSERT_TRUE(platform::write_file(queue, live + written_after));

    std::vector<std::string> next_env = env;
    next_env.insert(next_env.end(), row.settings.begin(), row.settings.end());
    next_env.push_back("VESK_GGUF_URL=http://127.0.0.1:9");
    next_env.push_back("NEVO_ENV_URL=http://127.0.0.1:9");
    const RunResult next = run_program(row.arguments, next_env, work.path, row.stop_after);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(platform::read_file(queue), owners + written_after);
    EXPECT_EQ(platform::file_mode(queue), 0600u);
    EXPECT_FALSE(platform::file_exists(queue + ".before-replay"));
  }
}

// A game scenario whose recorded game answers the command the run sends: the
// command goes out once, in the expected order, and every run starts on the
// replay clock's first reading again.
TEST_F(Agent, AReplayedGameRunSendsItsCommandOnceOnAClockThatStartsEachRunAgain) {
  FakeModel model;
  ASSERT_TRUE(model.ok());
  // step asks the run to send !work, and done ends it. A chat holding STEPS 0/14, a run's first
  // step, gets step. Player-note chats get the report, and every other chat gets done.
  const std::string step = R"({"state":"","why":"","done":false,"next":"!work","gives_away":false})";
  const std::string done = R"({"state":"","why":"","done":true,"next":"","gives_away":false,"plan":[]})";
  ASSERT_TRUE(model.script(
      R"({"completions":[{"content":"<function=act><parameter=goal>work</parameter></function>"},)"
      R"({"content":"<function=act><parameter=goal>work</parameter></function>"}],)"
      R"("chat":[{"contains":"You are the player.","content":"I worked a shift and earned 50 coins."},)"
      R"({"contains":"STEPS 0/14","content":)" + vesk_testing::json_quoted(step) +
      R"(}],"chat_default":{"content":)" + vesk_testing::json_quoted(done) + "}}"));
  env.push_back("VESK_GGUF_URL=" + model.url());
  env.push_back("NEVO_ENV_URL=" + model.url());
  env.push_back("NEVO_REPLAY_RUNS=2");
  // The games folder lies inside the working folder, so the run's game state stays in this test's
  // folders.
  env.push_back("NEVO_GAMES_DIR=" + work.path + "/games");
  ASSERT_TRUE(platform::write_file(
      work.path + "/s.jsonl",
      R"({"name":"coins","goal":"work again for more coins","asker":"ana","game":"Gamebot",)"
      R"("hist":[["Nevo","!work"],["Gamebot","You worked: +10 coins. Commands: !work !fish"]],)"
      R"("expect":["!work"]})"
      "\n"));
  // The recorded answer to !work, in coins.jsonl beside the scenario named coins. The reply's 50
  // coins come from it, not from the history's 10, and its {up} is filled in when the run reads
  // it.
  ASSERT_TRUE(platform::write_file(work.path + "/coins.jsonl",
                                   R"({"cmd":"!work","out":"You worked: +50 coins, next shift in {up}s"})" "\n"));
  const RunResult result = run({"--replay", "s.jsonl"});
  EXPECT_EQ(result.status, 0);
  for (const char* block : {"REPLAY Nevo coins run=0 reply=true sent=1 path=true ",
                            "REPLAY Nevo coins run=1 reply=true sent=1 path=true "}) {
    const std::size_t at = result.out.find(block);
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::string lines = "\n  cmds: !work\n  reply: I worked a shift and earned 50 coins.\n";
    EXPECT_EQ(result.out.compare(result.out.find('\n', at), lines.size(), lines), 0) << result.out;
  }
  // Each player-note prompt is cut down to its next shift in ... text. Both runs must show the
  // same figure, which holds only if the replay clock starts again at its first reading for each
  // run.
  std::vector<std::string> answers;
  for (const vesk_testing::SentChat& chat : model.chats()) {
    if (!chat.system.starts_with("You are the player.")) continue;
    const std::size_t at = chat.user.find("next shift in ");
    answers.push_back(at == std::string::npos ? chat.user : chat.user.substr(at, chat.user.find('\n', at) - at));
  }
  EXPECT_EQ(answers, std::vector<std::string>(2, "next shift in 1015.09s"));
}

// Without a desktop session the first action finds no screen to capture: the
// run asks the model once and ends at its first send.
TEST_F(Agent, GuiRunWithoutADesktopAsksTheModelOnceAndPrintsItsLine) {
  FakeModel model;
  ASSERT_TRUE(model.ok());
  // Every chat is answered with a step that asks to look, so the run reaches its first action and
  // ends there on the missing screen.
  ASSERT_TRUE(model.answer_chats(
      R"({"state":"","why":"see what is there","done":false,"next":"look","gives_away":false,"plan":[],)"
      R"("kind":"","gauge":"","less":false})"));
  env.push_back("NEVO_ENV_URL=" + model.url());
  const RunResult result = run({"--gui"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");

  // The output must be the fixtures line, one env think line, and the GUI RUN line with its
  // duration, in that order and nothing after.
  const std::string think = no_fixtures_line() + "env think ";
  ASSERT_EQ(result.out.rfind(think, 0), 0u) << result.out;
  const std::size_t think_end = result.out.find('\n', think.size());
  ASSERT_NE(think_end, std::string::npos);
  const std::string gui_line = "GUI RUN app=desktop sent=0 end=adapter (screen capture unavailable) secs=";
  ASSERT_EQ(result.out.compare(think_end + 1, gui_line.size(), gui_line), 0) << result.out;
  // secs must be a positive decimal number that ends the output.
  const std::string secs = result.out.substr(think_end + 1 + gui_line.size());
  ASSERT_TRUE(secs.ends_with("\n")) << "nothing after the closing line";
  EXPECT_NE(secs.find('.'), std::string::npos) << secs;
  EXPECT_GT(std::stod(secs), 0.0);
  EXPECT_TRUE(platform::is_directory(home.path + "/.local/share/nevo/games/desktop"));

  // The context and the user text are rebuilt in full here. Their sizes must open the think line's
  // figures, and they must be the second and fourth messages of the model's only request.
  const std::string context =
      "GOAL from owner: look at the screen and explore the visible controls"
      "\nENVIRONMENT: the account that answers your commands here is named desktop. When the goal names it (play "
      "it, use it, try it), that means this whole environment and not a command: do what it is for, with the "
      "commands it prints."
      "\nLONGEST OUTPUTS PRINTED IN THE CHANNEL (likely help or menus):\n" + std::string(env::gui_actions_text) +
      "\nCHANNEL TEXT BEFORE YOU STARTED (newest last; output answering someone else describes their account, not "
      "yours):\n"
      "\nCOMMANDS AND CONTROLS PRINTED SO FAR (the only things you may send): none yet";
  const std::string user = "You have not acted yet in this run.\nSITUATIONAL STATE (Stage 1-2): status=ready\nSTEPS 0/14";
  EXPECT_EQ(result.out.substr(think.size(), think_end - think.size()).rfind(
                std::to_string(context.size()) + "+" + std::to_string(user.size()) + " chars ", 0),
            0u)
      << result.out;

  const std::vector<vesk_testing::ModelRequest> requests = model.requests_to("/v1/chat/completions");
  ASSERT_EQ(requests.size(), 1u);
  const std::optional<platform::JsonValue> body = platform::json_parse(requests[0].body);
  ASSERT_TRUE(body);
  const platform::JsonValue* messages = platform::json_member(*body, "messages");
  ASSERT_NE(messages, nullptr);
  std::vector<std::pair<std::string, std::string>> turns;
  for (const platform::JsonValue& message : messages->items) {
    turns.emplace_back(platform::json_string_member(message, "role").value_or(""),
                       platform::json_string_member(message, "content").value_or(""));
  }
  // The request holds the system prompt, the context, a fixed Ready. answer and the step prompt,
  // in that order.
  EXPECT_EQ(turns, (std::vector<std::pair<std::string, std::string>>{{"system", std::string(env::env_system_prompt)},
                                                                     {"user", context},
                                                                     {"assistant", "Ready."},
                                                                     {"user", user}}));
  EXPECT_EQ(vesk_testing::sent_chat(requests[0].body).value_or(vesk_testing::SentChat{}).temperature, "0.4");
  const platform::JsonValue* schema = platform::json_member(*body, "json_schema");
  ASSERT_NE(schema, nullptr);
  // The schema is compared in compact form, and its length is pinned as well, so any change to it
  // shows here.
  EXPECT_EQ(platform::json_compact(*schema), env::env_reply_schema);
  EXPECT_EQ(env::env_reply_schema.size(), 481u);
}

}  // namespace
