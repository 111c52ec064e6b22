// The chat session end to end: the program itself against the fake Raror
// server, with a cleared environment, a fresh HOME and an AI root of its own.
// Each run is stopped with SIGTERM once it has shown what the test needs.
#include <dirent.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "orlem/store/store_test_support.h"
#include "orlem/vorn3d/cube_test_support.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/numbers.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "skarvel/session_events.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/agent_process.h"
#include "testing/fake_model.h"
#include "testing/fake_raror.h"
#include "testing/folder_tree.h"
#include "testing/git_history.h"
#include "testing/hostile_file.h"
#include "testing/process_tree.h"
#include "testing/sparse_file.h"
#include "testing/test_server.h"
#include "testing/unprivileged.h"

namespace {

using vesk_testing::AgentProcess;
using vesk_testing::patience_s;
using vesk_testing::NodeServer;

const std::string dash = "\xE2\x80\x94";

std::vector<platform::JsonValue> json_list(const std::string& text) {
  std::optional<platform::JsonValue> list = platform::json_parse(text);
  return list ? list->items : std::vector<platform::JsonValue>{};
}

class AgentSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(model.ok());
    ASSERT_FALSE(home.path.empty());
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
    env = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
           "HOME=" + home.path,
           "VESK_AI_ROOT=" + root.path,
           "NEVO_LAZY_LOAD=1",
           "NEVO_RAROR_URL=" + server.url() + "/",
           "NEVO_HEARTBEAT_S=30",
           "VESK_GGUF_URL=" + model.url()};
  }

  // The program, or `wrapper` (a program and its arguments) that runs it.
  AgentProcess& start(const std::string& token = "test-token", std::vector<std::string> wrapper = {}) {
    env.push_back("NEVO_RAROR_TOKEN=" + token);
    const std::string program = std::string(VESK_BINARY_DIR) + "/bin/skarvel";
    if (wrapper.empty()) {
      agent.emplace(program, env, work.path);
    } else {
      wrapper.push_back(program);
      agent.emplace(wrapper[0], env, work.path, std::vector<std::string>(wrapper.begin() + 1, wrapper.end()));
    }
    return *agent;
  }
  // The program with a git that never ends, which the first beat's commit
  // starts; it tells its process id once it runs. Gives the agent's
  // processes below it by then.
  std::vector<pid_t> start_with_hanging_git(const std::string& bin) {
    const std::string pid_file = bin + "/git.pid";
    const std::string quoted = platform::shell_quote(pid_file).value();
    EXPECT_TRUE(platform::write_file(
        bin + "/git", "#!/bin/sh\necho $$ > " + quoted + ".new\nmv " + quoted + ".new " + quoted + "\nexec sleep 600\n",
        0755));
    for (std::string& entry : env) {
      if (entry.starts_with("PATH=")) entry = "PATH=" + bin + ":" + entry.substr(5);
    }
    AgentProcess& run = start();
    if (!run.wait_for([&] { return platform::file_exists(pid_file); }, patience_s)) return {};
    const pid_t git = static_cast<pid_t>(std::atol(platform::read_file(pid_file).value_or("0").c_str()));
    std::vector<pid_t> below;
    run.wait_for([&] {
      below = vesk_testing::descendants_of(run.pid());
      return std::find(below.begin(), below.end(), git) != below.end();
    }, patience_s);
    return below;
  }
  // Only what still runs: an ended process's id may be another's by now.
  static void kill_left(const std::vector<pid_t>& pids) {
    for (const pid_t pid : pids) {
      if (vesk_testing::process_running(pid)) ::kill(pid, SIGKILL);
    }
  }
  void script(const std::string& json) {
    ASSERT_NE(vesk_testing::control_call(server, "POST", "/_control/script", json), "");
  }
  void control(const std::string& path, const std::string& body) {
    ASSERT_NE(vesk_testing::control_call(server, "POST", path, body), "");
  }
  // One Engine.IO packet text sent as it is, e.g. 42["new-message",{...}].
  void raw_frame(const std::string& frame) {
    std::string body = R"({"frame":")";
    platform::json_escape_full(frame, body);
    control("/_control/raw", body + "\"}");
  }
  // Socket.IO packets the server received, pings' pongs left out.
  std::vector<std::string> socketio_packets() {
    std::vector<std::string> texts;
    for (const platform::JsonValue& packet : json_list(vesk_testing::control_call(server, "GET", "/_control/packets"))) {
      std::string text = platform::json_string_member(packet, "text").value_or("");
      if (text.starts_with("4")) texts.push_back(std::move(text));
    }
    return texts;
  }
  std::vector<std::string> upgrade_origins() {
    std::vector<std::string> origins;
    for (const platform::JsonValue& upgrade : json_list(vesk_testing::control_call(server, "GET", "/_control/upgrades"))) {
      origins.push_back(platform::json_string_member(upgrade, "origin").value_or("<none>"));
    }
    return origins;
  }

  std::string data_file(const std::string& name) const { return home.path + "/.local/share/nevo/" + name; }
  void put_data_file(const std::string& name, const std::string& text) {
    const std::string path = data_file(name);
    ASSERT_TRUE(platform::make_dirs(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(platform::write_file(path, text));
  }
  std::string read_data_file(const std::string& name) const {
    return platform::read_file(data_file(name)).value_or("<none>");
  }

  // The beat count of a heartbeat file's text, or -1 while it has none.
  static int64_t beats_in(const std::string& text) {
    if (!text.starts_with("beats=")) return -1;
    const std::size_t end = text.find(' ');
    return platform::parse_int64(std::string_view(text).substr(6, end == std::string::npos ? end : end - 6))
        .value_or(-1);
  }
  int64_t beats_written() const { return beats_in(read_data_file("heartbeat")); }
  // Waits for a heartbeat file `status` gives and then for two beats more:
  // the bookkeeping of a beat that began before it was read is done by then.
  bool two_beats_more(AgentProcess& run, const std::function<std::string()>& status) {
    int64_t beats = -1;
    if (!run.wait_for([&] { return (beats = beats_in(status())) >= 0; }, patience_s)) return false;
    const int64_t from = beats;
    return run.wait_for([&] { return beats_in(status()) >= from + 2; }, patience_s);
  }

  // A chat message as the server sends it live; the server also stores it,
  // so the heartbeat's polls find it again.
  void inject(const std::string& channel_and_message) { control("/_control/new-message", channel_and_message); }
  // The chan_hist.jsonl lines of one message id.
  std::vector<std::string> chan_hist_lines_of(int64_t id) const {
    std::vector<std::string> lines;
    const std::string text = read_data_file("dwel/chan_hist.jsonl");
    const std::string start = "{\"i\":" + std::to_string(id) + ",";
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (line.starts_with(start)) lines.push_back(std::move(line));
      at = end + 1;
    }
    return lines;
  }
  // How many chan_hist.jsonl lines each message id has.
  std::map<int64_t, int> chan_hist_id_counts() const {
    std::map<int64_t, int> counts;
    const std::string text = read_data_file("dwel/chan_hist.jsonl");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (const std::optional<platform::JsonValue> record = platform::json_parse(text.substr(at, end - at))) {
        if (const std::optional<int64_t> id = platform::json_int_member(*record, "i")) ++counts[*id];
      }
      at = end + 1;
    }
    return counts;
  }
  // nullptr: the default interval.
  void use_heartbeat_every(const char* seconds) {
    std::erase(env, "NEVO_HEARTBEAT_S=30");
    if (seconds != nullptr) env.push_back("NEVO_HEARTBEAT_S=" + std::string(seconds));
  }
  // A round of a layout table: the server as new, and the agent's
  // environment `plain_env` with HOME as the layout gives it.
  void next_layout(const std::vector<std::string>& plain_env, const std::string& home_dir) {
    script(R"({"messages":{}})");
    control("/_control/reset", "");
    env = plain_env;
    std::replace(env.begin(), env.end(), "HOME=" + home.path, "HOME=" + home_dir);
  }
  // The last seen id of #general in a heartbeat.seen text, or 0.
  static int64_t general_seen(const std::string& seen) {
    if (!seen.starts_with("general ")) return 0;
    return platform::parse_int64(seen.substr(8, seen.size() - 9)).value_or(0);
  }
  std::vector<platform::JsonValue> received(std::string_view event) {
    return vesk_testing::received_events(server, event);
  }
  // Waits until the server has `target` replies, for as long as they keep
  // coming: each is a whole reply turn, and a burst of them takes its time.
  bool wait_for_replies(AgentProcess& run, std::size_t target) {
    std::size_t seen = received("send-message").size();
    while (seen < target) {
      if (!run.wait_for([&] { return received("send-message").size() > seen; }, patience_s)) return false;
      seen = received("send-message").size();
    }
    return true;
  }
  std::vector<std::string> reaction_frames() {
    std::vector<std::string> frames;
    for (std::string& packet : socketio_packets()) {
      if (packet.starts_with("42[\"add-reaction\"")) frames.push_back(std::move(packet));
    }
    return frames;
  }

  std::string no_fixtures_line() const {
    return "env selftest: no fixtures at " + root.path + "/zorlan/env/fixtures.jsonl\n";
  }
  std::string banner() const {
    return "Nevo (native Zorlan skarvel, lazy_load=true) connecting to " + server.url() +
           " -> " + model.url() + "/v1/chat/completions\n";
  }
  std::string listening(int listed, int restored, const char* every = "30.0") const {
    return "Nevo (native Zorlan) listening as nevo (id=1) on " + server.url() + " in " + std::to_string(listed) +
           " channels (restored " + std::to_string(restored) + " hist msgs), heartbeat every " + every +
           " s, capped peers:  plus any bot account\n";
  }
  // The first beat's daily dream of the fresh memory store, read after the run.
  std::string first_dream() const {
    std::string head = vesk_testing::git_output(data_file("orlem"), "rev-parse --short HEAD");
    if (!head.empty() && head.back() == '\n') head.pop_back();
    return "Nevo dream: - nothing to consolidate\napplied " + head + "\n";
  }
  std::string disconnected(const std::string& error) const {
    return "Nevo Raror disconnected (" + error + ") " + dash + " reconnecting in 3s...\n";
  }

  NodeServer server{vesk_testing::source_path("testing/fake_raror.js")};
  // The model every reply turn asks; it answers every request with "ok".
  vesk_testing::FakeModel model;
  platform::TempDir home{"session-home"};
  platform::TempDir root{"session-root"};
  platform::TempDir work{"session-work"};
  std::vector<std::string> env;
  std::optional<AgentProcess> agent;
};

const char* two_channels_and_a_forum =
    R"({"channels":[{"code":"general"},{"code":"dev"},{"code":"lounge","is_forum":true}],)"
    R"("messages":{"general":[{"id":17,"user_id":2,"content":"a"},{"id":20,"user_id":2,"content":"b"}],)"
    R"("dev":[{"id":5,"user_id":2,"content":"c"},{"id":8,"user_id":2,"content":"d"}]}})";

TEST_F(AgentSession, LinkComesUpAndTheFirstBeatPollsEveryChannel) {
  script(two_channels_and_a_forum);
  put_data_file("heartbeat.seen", "general 17\n");
  put_data_file("ids", "a 3\nx 4\nm 5\n");
  const std::string history = R"({"i":1,"c":"general","l":"sam: hi"})" "\n" R"({"c":"dev","l":"bo: yo"})" "\n";
  put_data_file("dwel/chan_hist.jsonl", history);

  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for([&] { return socketio_packets().size() >= 4; }, patience_s));
  // The poll answers arrive: general's message 20 goes through intake and is
  // logged, dev is only primed; nothing more is printed for them.
  const std::string caught = R"({"i":20,"c":"general","l":"user: b","o":0})" "\n";
  ASSERT_TRUE(run.wait_for([&] { return read_data_file("dwel/chan_hist.jsonl") == history + caught; }, patience_s))
      << read_data_file("dwel/chan_hist.jsonl");
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, no_fixtures_line() + banner() + listening(3, 2) + first_dream() +
                         "Nevo heartbeat: first beat over 2 channels\n");

  EXPECT_EQ(upgrade_origins(), std::vector<std::string>{server.url()});
  EXPECT_EQ(socketio_packets(),
            (std::vector<std::string>{R"(40{"token":"test-token"})", R"(42["get-channels"])",
                                      R"(42["get-messages",{"code":"general","sort":"created","limit":50,"after":17}])",
                                      R"(42["get-messages",{"code":"dev","sort":"created","limit":1}])"}));

  EXPECT_EQ(read_data_file("heartbeat"), "beats=1 channels=2 answered=0 every_s=30.0\n");
  EXPECT_EQ(read_data_file("heartbeat.seen"), "general 17\n") << "written before the answers came";
  EXPECT_EQ(read_data_file("ids"), "a 3\nx 4\nm 5\n");
}

TEST_F(AgentSession, HistoryAnswersPrimeNewChannelsAndMoveSeenOnes) {
  script(two_channels_and_a_forum);
  put_data_file("heartbeat.seen", "general 17\n");
  env.push_back("NEVO_HEARTBEAT_S=1");  // the first entry of a name counts: replace it
  env.erase(std::find(env.begin(), env.end(), "NEVO_HEARTBEAT_S=30"));

  AgentProcess& run = start();
  // dev is primed by its newest message; general moves past 20. The beat
  // that writes so polls from there on.
  ASSERT_TRUE(run.wait_for([&] { return read_data_file("heartbeat.seen") == "general 20\ndev 8\n"; }, patience_s))
      << run.out;
  const std::string general_after_20 = R"(42["get-messages",{"code":"general","sort":"created","limit":50,"after":20}])";
  const std::string dev_after_8 = R"(42["get-messages",{"code":"dev","sort":"created","limit":50,"after":8}])";
  std::vector<std::string> packets;
  ASSERT_TRUE(run.wait_for([&] {
    packets = socketio_packets();
    const auto general = std::find(packets.begin(), packets.end(), general_after_20);
    return general != packets.end() && general + 1 != packets.end() && general[1] == dev_after_8;
  }, patience_s));
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.out, no_fixtures_line() + banner() + listening(3, 0, "1.0") + first_dream() +
                         "Nevo heartbeat: first beat over 2 channels\n");
  ASSERT_GE(packets.size(), 4u);
  EXPECT_EQ(packets[2], R"(42["get-messages",{"code":"general","sort":"created","limit":50,"after":17}])");
  EXPECT_EQ(packets[3], R"(42["get-messages",{"code":"dev","sort":"created","limit":1}])");
}

TEST_F(AgentSession, RefusedTokenReconnectsEveryThreeSeconds) {
  AgentProcess& run = start("wrong");
  ASSERT_TRUE(run.wait_for_text(disconnected("invalid token"), patience_s)) << run.out;
  const double first = platform::mono_seconds();
  ASSERT_TRUE(run.wait_for_text(disconnected("invalid token"), patience_s, 2)) << run.out;
  const double gap = platform::mono_seconds() - first;
  EXPECT_EQ(run.stop(), 0);
  // The pause itself is 3 s (event_loop_test, on the clock seam); when the
  // output was read says only that no try waits much longer.
  EXPECT_LT(gap, 10.0);
  EXPECT_EQ(run.out.substr(0, (no_fixtures_line() + banner()).size()), no_fixtures_line() + banner());
  EXPECT_EQ(run.out.find("listening as"), std::string::npos);

  const std::vector<std::string> origins = upgrade_origins();
  ASSERT_GE(origins.size(), 2u);
  for (const std::string& origin : origins) EXPECT_EQ(origin, server.url());
  for (const std::string& packet : socketio_packets()) EXPECT_EQ(packet, R"(40{"token":"wrong"})");
}

TEST_F(AgentSession, RefusalWithoutMessageSaysConnectionRefused) {
  script(R"({"refusal":null})");
  AgentProcess& run = start("wrong");
  ASSERT_TRUE(run.wait_for_text(disconnected("connection refused"), patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
}

TEST_F(AgentSession, DroppedLinkIsReconnectedWithTheSameTokenAndOrigin) {
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over 1 channels", patience_s)) << run.out;
  control("/_control/drop", R"({"how":"disconnect"})");
  ASSERT_TRUE(run.wait_for_text("listening as", patience_s, 2)) << run.out;
  control("/_control/drop", R"({"how":"close"})");
  ASSERT_TRUE(run.wait_for_text("listening as", patience_s, 3)) << run.out;
  ASSERT_TRUE(run.wait_for([&] { return read_data_file("heartbeat").starts_with("beats=3 "); }, patience_s));
  EXPECT_EQ(run.stop(), 0);

  EXPECT_EQ(run.out, no_fixtures_line() + banner() + listening(1, 0) + first_dream() +
                         "Nevo heartbeat: first beat over 1 channels\n" +
                         disconnected("disconnected by server") + listening(1, 0) +
                         disconnected("closed by server") + listening(1, 0));
  EXPECT_EQ(upgrade_origins(), std::vector<std::string>(3, server.url()));
  int connects = 0;
  for (const std::string& packet : socketio_packets()) {
    if (packet.starts_with("40")) {
      EXPECT_EQ(packet, R"(40{"token":"test-token"})");
      ++connects;
    }
  }
  EXPECT_EQ(connects, 3);
}

TEST_F(AgentSession, SilentServerIsFoundByTheKeepAliveAndReconnected) {
  // Frequent pings, so the agent's silence limit (interval and timeout added)
  // is seconds, not minutes; a long timeout, so a loaded agent that answers a
  // ping late is never closed by the server: while it runs, only the pause
  // can end the link, and only the agent's keep-alive can find that.
  control("/_control/ping", R"({"interval":400,"timeout":8000})");
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  server.pause();
  const bool found = run.wait_for_text(disconnected("server stopped answering"), patience_s);
  server.resume();
  ASSERT_TRUE(found) << run.out;
  ASSERT_TRUE(run.wait_for_text("listening as", patience_s, 2)) << run.out;
  EXPECT_EQ(run.stop(), 0);
}

TEST_F(AgentSession, RestoreOfFiveHundredRecordsKeepsTheLast64) {
  std::string history;
  for (int n = 1; n <= 500; ++n) {
    history += R"({"i":)" + std::to_string(n) + R"(,"c":"general","l":"sam: message )" + std::to_string(n) + "\"}\n";
  }
  put_data_file("dwel/chan_hist.jsonl", history);
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("listening as", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_NE(run.out.find(listening(1, 64)), std::string::npos) << run.out;
  EXPECT_EQ(read_data_file("dwel/chan_hist.jsonl"), history);
}

// A chat history of 3 GiB: only its end is read, so the agent comes up with
// its last records, listens, and stops on SIGTERM as ever.
TEST_F(AgentSession, AChatHistoryOf3GiBIsRestoredFromItsEndAndTheAgentStops) {
  const auto record = [](int n) {
    return R"({"i":)" + std::to_string(n) + R"(,"c":"general","l":"sam: message )" + std::to_string(n) + "\"}\n";
  };
  std::string tail = "\n";
  for (int n = 2; n <= 11; ++n) tail += record(n);
  const std::string path = data_file("dwel/chan_hist.jsonl");
  ASSERT_TRUE(platform::make_dirs(data_file("dwel")));
  ASSERT_TRUE(vesk_testing::write_sparse_file(path, record(1), vesk_testing::kThreeGiB, tail));
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("listening as", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_NE(run.out.find(listening(1, 10)), std::string::npos) << "the first record is never read: " << run.out;
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(static_cast<uint64_t>(info.st_size), vesk_testing::kThreeGiB) << "the file is left as it was";
}

// Hostile things where the state files belong: each is refused with one line
// and the agent comes up, listens and beats as on a first start.
TEST_F(AgentSession, HostileStateFilesAreRefusedAndTheAgentRunsOn) {
  struct Planted {
    const char* name;
    vesk_testing::Hostile kind;
    std::size_t cap;
  };
  const Planted planted[] = {
      {"owner.json", vesk_testing::Hostile::fifo, 64 * 1024},
      {"heartbeat.seen", vesk_testing::Hostile::link_to_dev_zero, 1u << 20},
      {"env/users", vesk_testing::Hostile::oversized, 4000},
      {"ids", vesk_testing::Hostile::oversized, 1u << 20},
      {"dwel/chan_hist.jsonl", vesk_testing::Hostile::directory, 0},
  };
  for (const Planted& p : planted) ASSERT_TRUE(vesk_testing::plant_hostile(data_file(p.name), p.kind, p.cap));
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  for (const Planted& p : planted) {
    EXPECT_EQ(run.count(vesk_testing::refused_line(data_file(p.name), p.kind, p.cap)), 1) << p.name << "\n" << run.out;
  }
  EXPECT_NE(run.out.find(listening(1, 0)), std::string::npos) << run.out;
}

// State files that are there but cannot be read (mode 0200, the agent an
// ordinary user) are refused with one line each and keep every byte through
// a start, the first beat's dream and a reply turn: nothing takes them for
// missing and saves a fresh one over them.
TEST_F(AgentSession, UnreadableStateFilesKeepTheirBytesThroughAStartADreamAndATurn) {
  const std::map<std::string, std::string> planted = {
      {"orlem/facts.tsv",
       "1\t1700000000\tcolour\tuser:sam\ttrusted\tlive\tblue\n2\t1700000001\tpet\tuser:sam\ttrusted\tlive\tcat\n"
       "3\t1700000002\tcity\tuser:sam\ttrusted\tlive\tOslo\n4\t1700000003\tfood\tuser:sam\ttrusted\tlive\trice\n"
       "5\t1700000004\tsport\tuser:sam\ttrusted\tlive\tchess\n"},
      {"orlem/DREAMS.md", "## Dream 2026-01-01 00:00 UTC: 0 changes, applied\n- nothing to consolidate\n\n"},
      {"orlem/tmap/tmap.tsv", "hello\tgreet\tchat\t3\t0\t1700000000\n"},
      {"orlem/pending.tsv", "sam\t1700000000\tchat\tearlier question\tearlier reply\t\n"},
      {"heartbeat.seen", "general 5\n"},
      {"ids", "a 5\nx 6\nm 7\n"},
  };
  for (const auto& [name, text] : planted) {
    put_data_file(name, text);
    ASSERT_EQ(::chmod(data_file(name).c_str(), 0200), 0) << name;
  }
  for (const std::string& tree : {home.path, root.path, work.path}) ASSERT_TRUE(vesk_testing::give_to_nobody(tree));
  AgentProcess& run = start("test-token", vesk_testing::as_nobody_command());
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for_text("Nevo dream: ", patience_s)) << run.out;
  inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
  ASSERT_TRUE(wait_for_replies(run, 1)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  for (const auto& [name, text] : planted) {
    EXPECT_EQ(run.count("file refused: " + data_file(name) + ": Permission denied\n"), 1) << name << "\n" << run.out;
    EXPECT_EQ(read_data_file(name), text) << name;
  }
}

// The store folder, its tmap/ and vorn3d/ folders and its playbooks folder,
// each in turn a link to another place (which has the store's folders
// already): a start, the first beat and a reply turn write and make nothing
// there, and each file refused has one line.
TEST_F(AgentSession, NothingIsWrittenThroughALinkedStoreFolder) {
  for (const std::string linked : {"orlem", "orlem/tmap", "orlem/vorn3d", "orlem/playbooks"}) {
    SCOPED_TRACE(linked);
    ASSERT_TRUE(platform::remove_tree(data_file("")));
    script(R"({"messages":{}})");
    control("/_control/reset", "");
    const platform::TempDir outside{"session-outside"};
    for (const char* folder : {"/tmap", "/vorn3d", "/playbooks", "/skills"}) {
      ASSERT_TRUE(platform::make_dirs(outside.path + folder));
    }
    const std::string before = vesk_testing::folder_tree(outside.path);
    ASSERT_TRUE(platform::make_dirs(platform::path_folder(data_file(linked))));
    ASSERT_EQ(::symlink(outside.path.c_str(), data_file(linked).c_str()), 0);
    AgentProcess& run = start();
    ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
    inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
    ASSERT_TRUE(wait_for_replies(run, 1)) << run.out;
    EXPECT_EQ(run.stop(), 0);
    EXPECT_EQ(vesk_testing::folder_tree(outside.path), before) << "written through the link";
    std::map<std::string, int> refusals;
    for (std::size_t at = run.out.find("file refused: "); at != std::string::npos;
         at = run.out.find("file refused: ", at + 1)) {
      ++refusals[run.out.substr(at, run.out.find('\n', at) - at)];
    }
    int through_the_link = 0;
    for (const auto& [line, count] : refusals) {
      EXPECT_EQ(count, 1) << line;
      if (line.find(data_file(linked)) != std::string::npos) ++through_the_link;
    }
    EXPECT_GT(through_the_link, 0) << run.out;
  }
}

// Where the user keeps the data is the user's choice: a HOME, a
// ~/.local/share or a data folder that is a link to another disk keeps every
// state as a plain layout does. A message sent while the agent was down is
// answered after a restart, and nothing is refused.
TEST_F(AgentSession, ALinkedHomeOrDataFolderKeepsTheStateAcrossARestart) {
  struct Layout {
    const char* label;
    std::string link;       // planted, to `elsewhere`
    std::string home;       // HOME as the agent gets it
    std::string real_data;  // where the data folder really is
  };
  const platform::TempDir elsewhere{"session-elsewhere"};
  const Layout layouts[] = {
      {"HOME", work.path + "/home-link", work.path + "/home-link", elsewhere.path + "/.local/share/nevo"},
      {"~/.local/share", home.path + "/.local/share", home.path, elsewhere.path + "/nevo"},
      {"~/.local/share/nevo", home.path + "/.local/share/nevo", home.path, elsewhere.path},
  };
  use_heartbeat_every("1");
  const std::vector<std::string> plain_env = env;
  int64_t round = 0;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    // Past every id the server gives in this layout's first run (its own
    // messages' ids go on from the highest it stored, the last layout's
    // included): answered, as only the user's ids say.
    const std::string users_answered = std::to_string(1000000 * ++round);
    ASSERT_TRUE(platform::remove_tree(home.path + "/.local") && platform::remove_tree(layout.link));
    ASSERT_TRUE(platform::remove_tree(elsewhere.path) && platform::make_dirs(elsewhere.path));
    ASSERT_TRUE(platform::make_dirs(platform::path_folder(layout.link)));
    ASSERT_EQ(::symlink(elsewhere.path.c_str(), layout.link.c_str()), 0);
    // Made as the user would, through the links.
    std::error_code made;
    std::filesystem::create_directories(layout.home + "/.local/share", made);
    ASSERT_FALSE(made) << made.message();
    next_layout(plain_env, layout.home);
    const auto real = [&](const std::string& name) {
      return platform::read_file(layout.real_data + "/" + name).value_or("<none>");
    };
    // The seen id of general kept where the link leads (the agent's own
    // replies move it too).
    const auto seen_at_least = [&](int64_t id) { return general_seen(real("heartbeat.seen")) >= id; };

    AgentProcess& first = start();
    ASSERT_TRUE(first.wait_for_text("heartbeat: first beat over", patience_s)) << first.out;
    inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
    ASSERT_TRUE(wait_for_replies(first, 1)) << first.out;
    ASSERT_TRUE(first.wait_for([&] { return seen_at_least(10); }, patience_s)) << first.out;
    EXPECT_EQ(first.stop(), 0);
    const std::string first_out = first.out;

    // Sent while the agent is down, past the ids of its own replies: only the
    // seen id it kept brings it back.
    const std::string down_id = std::to_string(general_seen(real("heartbeat.seen")) + 1);
    inject(R"({"channelCode":"general","message":{"id":)" + down_id +
           R"(,"user_id":2,"username":"sam","content":"@nevo still there?"}})");
    AgentProcess& again = start();
    ASSERT_TRUE(wait_for_replies(again, 2)) << again.out;
    ASSERT_TRUE(again.wait_for([&] { return seen_at_least(std::stoll(down_id)); }, patience_s)) << again.out;
    EXPECT_EQ(again.stop(), 0);

    EXPECT_EQ(first_out.find("file refused"), std::string::npos) << first_out;
    EXPECT_EQ(again.out.find("file refused"), std::string::npos) << again.out;
    EXPECT_EQ(again.count("Nevo heard sam in #general (message " + down_id + ","), 1) << again.out;
    EXPECT_EQ(again.count("(message 10,"), 0) << "answered before the restart: " << again.out;
    const std::string history = real("dwel/chan_hist.jsonl");
    EXPECT_NE(history.find(R"({"i":10,"c":"general")"), std::string::npos) << history;
    EXPECT_NE(history.find(R"({"i":)" + down_id + R"(,"c":"general")"), std::string::npos) << history;
    EXPECT_NE(real("ids"), "<none>");
    EXPECT_NE(real("orlem/pending.tsv"), "<none>") << "the reply turns' queue rows";
    EXPECT_NE(vesk_testing::git_output(layout.real_data + "/orlem", "rev-parse --short HEAD"), "")
        << "the store is committed";
  }
}

// Each line the platform tells of a file ("file ..."), with how often it came.
std::map<std::string, int> file_lines(const std::string& out) {
  std::map<std::string, int> lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.starts_with("file ")) ++lines[line];
    at = end + 1;
  }
  return lines;
}

// A HOME, ~/.local, ~/.local/share or data folder that is a link to a disk
// mounted only after the agent started: while it leads nowhere, each file is
// refused with one line and nothing is made anywhere; once it leads to the
// user's data, the next beat and turn read the state files again and merge
// the run's state into them: the ids the user's run answered and the ones
// this run answered, the later of the two seen ids, the user's queued row
// beside the run's. A restart takes them up: a message sent while the agent
// was down is answered; one answered during the run is not answered again,
// nor one past every seen id that only the user's answered ids name.
TEST_F(AgentSession, AFolderMountedAfterTheStartKeepsTheUsersStateAcrossARestart) {
  struct Layout {
    const char* label;
    std::string link;       // planted, to the disk, which is not there at the start
    std::string home;       // HOME as the agent gets it
    std::string real_data;  // where the data folder really is once the disk is there
  };
  const platform::TempDir elsewhere{"session-disk"};
  const std::string disk = elsewhere.path + "/disk";
  const Layout layouts[] = {
      {"the data folder", home.path + "/.local/share/nevo", home.path, disk},
      {"~/.local/share", home.path + "/.local/share", home.path, disk + "/nevo"},
      {"~/.local", home.path + "/.local", home.path, disk + "/share/nevo"},
      {"HOME", work.path + "/home-link", work.path + "/home-link", disk + "/.local/share/nevo"},
  };
  const std::string dangling = ": a folder on its way is a link that leads nowhere";
  use_heartbeat_every("1");
  const std::vector<std::string> plain_env = env;
  int64_t round = 0;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    // Past every id the server gives in this layout's first run (its own
    // messages' ids go on from the highest it stored, the last layout's
    // included): answered, as only the user's ids say.
    const std::string users_answered = std::to_string(1000000 * ++round);
    ASSERT_TRUE(platform::remove_tree(home.path + "/.local") && platform::remove_tree(layout.link));
    ASSERT_TRUE(platform::remove_tree(disk));
    ASSERT_TRUE(platform::make_dirs(platform::path_folder(layout.link)));
    ASSERT_EQ(::symlink(disk.c_str(), layout.link.c_str()), 0);
    next_layout(plain_env, layout.home);
    const auto real = [&](const std::string& name) {
      return platform::read_file(layout.real_data + "/" + name).value_or("<none>");
    };
    const std::string home_before = vesk_testing::folder_tree(home.path);

    AgentProcess& first = start();
    ASSERT_TRUE(first.wait_for_text("heartbeat: first beat over", patience_s)) << first.out;
    inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
    ASSERT_TRUE(wait_for_replies(first, 1)) << first.out;
    const std::string before_the_mount = first.out;
    EXPECT_EQ(vesk_testing::folder_tree(elsewhere.path), "") << "made past the link";
    EXPECT_EQ(vesk_testing::folder_tree(home.path), home_before) << "made past the link";

    // The disk comes whole, as a mount brings it: the user's data, as an
    // earlier run left it, made aside and put in place by one rename, so that
    // no beat of the agent finds the folder there without its files.
    const std::string staging = elsewhere.path + "/staging";
    const std::string staged_data = staging + layout.real_data.substr(disk.size());
    const std::string now = std::to_string(platform::wall_unix_seconds());
    const std::string users_row = "7\t" + now + "\tchat\tearlier question\tearlier reply\t\n";
    const std::map<std::string, std::string> users = {
        {"heartbeat.seen", "general 500\n"},
        {"ids", "a 502\na " + users_answered + "\n"},
        {"orlem/pending.tsv", users_row},
    };
    std::error_code made;
    std::filesystem::create_directories(staged_data + "/orlem", made);
    ASSERT_FALSE(made) << made.message();
    for (const auto& [name, text] : users) std::ofstream(staged_data + "/" + name) << text;
    ASSERT_EQ(::rename(staging.c_str(), disk.c_str()), 0) << std::strerror(errno);
    // A turn on the mounted disk (its reply, the same as the first, is held
    // back as a repeat), then two beats more, their status written where the
    // link leads now.
    inject(R"({"channelCode":"general","message":{"id":600,"user_id":2,"username":"sam","content":"@nevo again"}})");
    ASSERT_TRUE(first.wait_for_text("[critic verdict=", patience_s, 2)) << first.out;
    ASSERT_TRUE(two_beats_more(first, [&] { return real("heartbeat"); })) << first.out;
    EXPECT_EQ(first.stop(), 0);
    const std::string ids = real("ids");
    for (const std::string& line : {std::string("a 502\n"), std::string("a 10\n"), std::string("a 600\n"),
                                    "a " + users_answered + "\n"}) {
      EXPECT_NE(ids.find(line), std::string::npos) << ids;
    }
    // The run's own replies (ids from 1000 on) moved its seen id past the user's.
    const int64_t seen = general_seen(real("heartbeat.seen"));
    EXPECT_GE(seen, 1000) << "the later of the user's 500 and the run's";
    ASSERT_LT(seen, platform::parse_int64(users_answered).value_or(0)) << "the user's answered id must lie past it";
    const std::string queue = real("orlem/pending.tsv");
    EXPECT_TRUE(queue.starts_with(users_row)) << queue;
    EXPECT_NE(queue.find("\n2\t"), std::string::npos) << "the row of the run's turn for user 2: " << queue;

    EXPECT_NE(before_the_mount.find("file refused: "), std::string::npos) << before_the_mount;
    for (const auto& [line, count] : file_lines(first.out)) {
      EXPECT_EQ(count, 1) << line;
      EXPECT_TRUE(line.starts_with("file refused: ") && line.ends_with(dangling)) << line;
    }

    // Sent while the agent is down, after what the run saw: one to answer,
    // and the one that the user's ids say was answered.
    const std::string down_id = std::to_string(seen + 1);
    for (const std::string& id : {down_id, users_answered}) {
      inject(R"({"channelCode":"general","message":{"id":)" + id +
             R"(,"user_id":2,"username":"sam","content":"@nevo still there?"}})");
    }
    const std::string heard_down = "Nevo heard sam in #general (message " + down_id + ",";
    AgentProcess& again = start();
    ASSERT_TRUE(again.wait_for_text(heard_down, patience_s)) << again.out;
    ASSERT_TRUE(again.wait_for([&] { return general_seen(real("heartbeat.seen")) > seen; }, patience_s)) << again.out;
    // Taken in (its history line written), and its turn, had it one, begun.
    const std::string taken_in = "{\"i\":" + users_answered + ",";
    ASSERT_TRUE(again.wait_for([&] { return real("dwel/chan_hist.jsonl").find(taken_in) != std::string::npos; },
                               patience_s))
        << again.out;
    ASSERT_TRUE(two_beats_more(again, [&] { return real("heartbeat"); })) << again.out;
    EXPECT_EQ(again.stop(), 0);
    EXPECT_EQ(again.count(heard_down), 1) << again.out;
    EXPECT_EQ(again.count("(message 600,"), 0) << "answered during the run: " << again.out;
    EXPECT_EQ(again.count("(message " + users_answered + ","), 0) << "answered as the user's ids say: " << again.out;
    EXPECT_EQ(again.out.find("file refused"), std::string::npos) << again.out;
    EXPECT_NE(real("ids").find("a 502\n"), std::string::npos) << real("ids");
    EXPECT_NE(real("orlem/pending.tsv").find(users_row), std::string::npos)
        << "the user's queued row: " << real("orlem/pending.tsv");
  }
}

// A data folder that is a link to a disk mounted only after the last turn,
// the first start of this persona: what the turns wrote while the link led
// nowhere (the reply turns' pending rows, the thought map's outcomes, the
// chat history's records, the answered and seen ids) is in its files once the
// agent is stopped, in the folders the program makes on the empty disk
// (dwel/, orlem/ with tmap/ and vorn3d/), and the texel cube, which no face of
// the user's took the place of, keeps its seed: the trap texel as a plain
// first start leaves it. A restart takes it up and answers nothing twice.
TEST_F(AgentSession, ADiskMountedAfterTheLastTurnHoldsTheRunsRowsOnceTheAgentStops) {
  const platform::TempDir elsewhere{"session-disk"};
  const std::string disk = elsewhere.path + "/disk";
  ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share"));
  ASSERT_EQ(::symlink(disk.c_str(), data_file("").substr(0, data_file("").size() - 1).c_str()), 0);
  const auto real = [&](const std::string& name) { return platform::read_file(disk + "/" + name).value_or("<none>"); };

  AgentProcess& first = start();
  ASSERT_TRUE(first.wait_for_text("heartbeat: first beat over", patience_s)) << first.out;
  inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
  ASSERT_TRUE(wait_for_replies(first, 1)) << first.out;
  inject(R"({"channelCode":"general","message":{"id":600,"user_id":2,"username":"sam","content":"@nevo again"}})");
  ASSERT_TRUE(first.wait_for_text("[critic verdict=", patience_s, 2)) << first.out;
  EXPECT_EQ(vesk_testing::folder_tree(elsewhere.path), "") << "made past the link";
  // The disk comes, empty, after the last turn; the agent is stopped.
  ASSERT_TRUE(platform::make_dirs(disk));
  EXPECT_EQ(first.stop(), 0);

  for (const std::string& line : {std::string("a 10\n"), std::string("a 600\n")}) {
    EXPECT_NE(real("ids").find(line), std::string::npos) << real("ids");
  }
  EXPECT_TRUE(real("heartbeat.seen").starts_with("general ")) << real("heartbeat.seen");
  const std::string queue = real("orlem/pending.tsv");
  EXPECT_TRUE(queue.starts_with("2\t") || queue.find("\n2\t") != std::string::npos)
      << "the row of the run's turn for user 2: " << queue;
  EXPECT_NE(real("orlem/tmap/tmap.tsv").find("\t"), std::string::npos) << real("orlem/tmap/tmap.tsv");
  const std::string history = real("dwel/chan_hist.jsonl");
  for (const char* id : {"{\"i\":10,", "{\"i\":600,"}) EXPECT_NE(history.find(id), std::string::npos) << history;
  for (int face = 0; face < 6; ++face) {
    EXPECT_EQ(real("orlem/vorn3d/face_" + std::to_string(face) + ".dwel3d").size(), 78612u) << face;
  }
  // The trap texel: face 5, cell (15, 15), slot 0; key 9, sign class 0 and
  // hue 1, aux 9 * 1734, score 79000.
  constexpr std::size_t trap_in_face = 29155 - 5 * 4913;
  EXPECT_EQ(real("orlem/vorn3d/face_5.dwel3d").substr(4 + 16 * trap_in_face, 16),
            orlem::cube_test::texel_file_bytes(9, 1, 9 * 1734, 79000));
  for (const auto& [line, count] : file_lines(first.out)) EXPECT_EQ(count, 1) << line;

  AgentProcess& again = start();
  ASSERT_TRUE(again.wait_for_text("(restored ", patience_s)) << again.out;
  ASSERT_TRUE(again.wait_for_text("heartbeat: first beat over", patience_s)) << again.out;
  EXPECT_EQ(again.stop(), 0);
  EXPECT_EQ(again.count("(restored 0 hist msgs)"), 0) << again.out;
  EXPECT_EQ(again.count("(message 10,"), 0) << again.out;
  EXPECT_EQ(again.count("(message 600,"), 0) << again.out;
  EXPECT_EQ(again.out.find("file refused"), std::string::npos) << again.out;
}

// What stands at ids, heartbeat.seen, env/users and pending.tsv at the start
// is no file to read (a FIFO, a folder, a file past its cap): it is refused
// with one line and left as it stands. Once the user puts the real files
// there mid-run, the next beat and turn merge the run's state into them: the
// user's ids and the ones the run answered, the later seen id, the user's
// game accounts, the user's queued row beside the run's. After a restart a
// message sent while the agent was down is answered, and none that the
// user's ids or the run answered is answered again.
TEST_F(AgentSession, AStateFileRefusedAtTheStartAndMendedMidRunKeepsTheUsersRowsAndTheRuns) {
  struct Planted {
    const char* name;
    std::size_t cap;
  };
  const Planted planted[] = {{"ids", 1u << 20}, {"heartbeat.seen", 1u << 20}, {"env/users", 4000},
                             {"orlem/pending.tsv", 1u << 20}};
  use_heartbeat_every("1");
  const std::vector<std::string> plain_env = env;
  int64_t round = 0;
  for (vesk_testing::Hostile kind :
       {vesk_testing::Hostile::fifo, vesk_testing::Hostile::directory, vesk_testing::Hostile::oversized}) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    // The user's seen id, past every id the server gave so far (its own
    // messages' ids go on from the highest it stored).
    const int64_t users_seen = 10000 * ++round;
    const auto id = [&](int64_t past_seen) { return std::to_string(users_seen + past_seen); };
    ASSERT_TRUE(platform::remove_tree(data_file("")));
    next_layout(plain_env, home.path);
    for (const Planted& p : planted) ASSERT_TRUE(vesk_testing::plant_hostile(data_file(p.name), kind, p.cap));

    AgentProcess& first = start();
    ASSERT_TRUE(first.wait_for_text("heartbeat: first beat over", patience_s)) << first.out;
    inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
    ASSERT_TRUE(wait_for_replies(first, 1)) << first.out;
    ASSERT_TRUE(two_beats_more(first, [&] { return read_data_file("heartbeat"); })) << first.out;
    for (const Planted& p : planted) {
      EXPECT_EQ(first.count(vesk_testing::refused_line(data_file(p.name), kind, p.cap)), 1) << p.name << first.out;
      EXPECT_TRUE(vesk_testing::still_hostile(data_file(p.name), kind, p.cap)) << p.name << " written over";
    }

    // The user puts the real files there, as an earlier run left them.
    const std::string now = std::to_string(platform::wall_unix_seconds());
    const std::string users_row = "7\t" + now + "\tchat\tearlier question\tearlier reply\t\n";
    const std::map<std::string, std::string> users = {
        {"ids", "a " + id(2) + "\n"}, {"heartbeat.seen", "general " + id(0) + "\n"}, {"env/users", "rollbot\n"},
        {"orlem/pending.tsv", users_row}};
    for (const auto& [name, text] : users) {
      ASSERT_TRUE(platform::remove_tree(data_file(name)));
      std::ofstream(data_file(name)) << text;
    }
    inject(R"({"channelCode":"general","message":{"id":11,"user_id":2,"username":"sam","content":"@nevo again"}})");
    ASSERT_TRUE(first.wait_for_text("[critic verdict=", patience_s, 2)) << first.out;
    ASSERT_TRUE(two_beats_more(first, [&] { return read_data_file("heartbeat"); })) << first.out;
    EXPECT_EQ(first.stop(), 0);
    const std::string ids = read_data_file("ids");
    for (const std::string& line : {"a " + id(2) + "\n", std::string("a 10\n"), std::string("a 11\n")}) {
      EXPECT_NE(ids.find(line), std::string::npos) << ids;
    }
    EXPECT_EQ(general_seen(read_data_file("heartbeat.seen")), users_seen) << "the later of the user's and the run's";
    EXPECT_EQ(read_data_file("env/users"), "rollbot\n");
    const std::string queue = read_data_file("orlem/pending.tsv");
    EXPECT_TRUE(queue.starts_with(users_row)) << queue;
    EXPECT_NE(queue.find("\n2\t"), std::string::npos) << "the row of the run's turn for user 2: " << queue;
    for (const auto& [line, count] : file_lines(first.out)) EXPECT_EQ(count, 1) << line;

    // Sent while the agent is down: one after the user's seen id, and the
    // next, which the user's ids say was answered.
    for (const int64_t past_seen : {1, 2}) {
      inject(R"({"channelCode":"general","message":{"id":)" + id(past_seen) +
             R"(,"user_id":2,"username":"sam","content":"@nevo still there?"}})");
    }
    const std::string heard_down = "Nevo heard sam in #general (message " + id(1) + ",";
    AgentProcess& again = start();
    ASSERT_TRUE(again.wait_for_text(heard_down, patience_s)) << again.out;
    ASSERT_TRUE(again.wait_for([&] { return general_seen(read_data_file("heartbeat.seen")) >= users_seen + 2; },
                               patience_s))
        << again.out;
    EXPECT_EQ(again.stop(), 0);
    EXPECT_EQ(again.count(heard_down), 1) << again.out;
    for (const std::string& answered : {"(message " + id(2) + ",", std::string("(message 10,"), std::string("(message 11,")}) {
      EXPECT_EQ(again.count(answered), 0) << answered << " was answered before: " << again.out;
    }
    EXPECT_EQ(again.out.find("file refused"), std::string::npos) << again.out;
  }
}

// A store that may be read but not written (its folder and files read-only,
// the agent an ordinary user) meets the same refusals at every beat and every
// turn: each file is told once in the run, however often it is read cleanly
// in between.
TEST_F(AgentSession, AReadOnlyStoreIsToldOncePerFile) {
  const std::string yesterday = std::to_string(platform::wall_unix_nanos() / (86400LL * 1000000000LL) - 1);
  const std::map<std::string, std::string> planted = {
      {"orlem/.dreamed", yesterday},
      {"orlem/DREAMS.md", "## Dream 2026-01-01 00:00 UTC: 0 changes, applied\n- nothing to consolidate\n\n"},
      {"orlem/facts.tsv", "1\t1700000000\tcolour\tuser:sam\ttrusted\tlive\tblue\n"},
      {"orlem/pending.tsv", "7\t1700000000\tchat\tearlier question\tearlier reply\t\n"},
      {"orlem/tmap/tmap.tsv", "hello\tgreet\tchat\t3\t0\t1700000000\n"},
  };
  for (const auto& [name, text] : planted) put_data_file(name, text);
  for (const std::string& tree : {home.path, root.path, work.path}) ASSERT_TRUE(vesk_testing::give_to_nobody(tree));
  for (const auto& [name, text] : planted) ASSERT_EQ(::chmod(data_file(name).c_str(), 0444), 0) << name;
  for (const char* folder : {"orlem/tmap", "orlem"}) ASSERT_EQ(::chmod(data_file(folder).c_str(), 0555), 0);
  use_heartbeat_every("1");
  AgentProcess& run = start("test-token", vesk_testing::as_nobody_command());
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
  ASSERT_TRUE(wait_for_replies(run, 1)) << run.out;
  ASSERT_TRUE(run.wait_for([&] { return beats_written() >= 5; }, patience_s)) << run.out;
  inject(R"({"channelCode":"general","message":{"id":11,"user_id":2,"username":"sam","content":"@nevo again"}})");
  ASSERT_TRUE(run.wait_for_text("[critic verdict=", patience_s, 2)) << run.out;
  const int64_t after_the_turns = beats_written();
  ASSERT_TRUE(run.wait_for([&] { return beats_written() >= after_the_turns + 3; }, patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  for (const char* folder : {"orlem", "orlem/tmap"}) ::chmod(data_file(folder).c_str(), 0755);
  const std::map<std::string, int> lines = file_lines(run.out);
  EXPECT_FALSE(lines.empty()) << run.out;
  for (const auto& [line, count] : lines) EXPECT_EQ(count, 1) << line << "\n" << run.out;
  EXPECT_EQ(run.count("file refused: " + data_file("orlem/.dreamed") + ": "), 1) << run.out;
  // The stamp cannot be written, so a dream runs at every beat: it is told once.
  EXPECT_EQ(run.count("Nevo dream: "), 1) << run.out;
  for (const auto& [name, text] : planted) EXPECT_EQ(read_data_file(name), text) << name;
}

// chan_hist.jsonl planted where the first live message is logged: a FIFO
// nobody reads, a link out of the folder, a link to nothing, a link to
// /dev/zero. The append is refused with one line, the message is still heard
// and answered, the agent still stops on SIGTERM, and what was planted stays
// as it was: no link planted before the start is a mend. The records held
// for it are told once at the stop, as not kept.
TEST_F(AgentSession, APlantedChatHistoryIsNeverAppendedToAndTheAgentAnswersAndStops) {
  const std::string path = data_file("dwel/chan_hist.jsonl");
  for (vesk_testing::Hostile kind : {vesk_testing::Hostile::fifo, vesk_testing::Hostile::link_outside,
                                     vesk_testing::Hostile::dangling_link, vesk_testing::Hostile::link_to_dev_zero}) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    ASSERT_TRUE(platform::remove_tree(data_file("")));
    ASSERT_TRUE(platform::remove_tree(vesk_testing::outside_target(path)));
    // The last round's messages would be caught by the first beat.
    script(R"({"messages":{}})");
    control("/_control/reset", "");
    ASSERT_TRUE(vesk_testing::plant_hostile(path, kind, 0));
    AgentProcess& run = start();
    ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
    inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
    ASSERT_TRUE(run.wait_for_text("Nevo heard sam in #general (message 10, live)\n", patience_s)) << run.out;
    ASSERT_TRUE(wait_for_replies(run, 1)) << run.out;
    EXPECT_EQ(run.stop(), 0);
    EXPECT_EQ(run.count(vesk_testing::refused_line(path, kind, 0)), 1) << run.out;
    // The records it held for the history are told at the stop, once.
    EXPECT_EQ(run.count("not kept"), 1) << run.out;
    EXPECT_EQ(run.count("file " + path + ": "), 1) << run.out;
    EXPECT_EQ(run.count(" of the time it could not be written w"), 1) << run.out;
    EXPECT_TRUE(vesk_testing::still_hostile(path, kind, 0));
  }
}

TEST_F(AgentSession, StopLeavesOnlyTheStateFilesBehind) {
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.err, "");
  std::vector<std::string> left;
  if (DIR* dir = opendir(data_file("").c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") left.push_back(name);
    }
    closedir(dir);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"dwel", "env", "heartbeat", "heartbeat.seen", "ids", "orlem"}))
      << "no temporary file of a rewrite";
  EXPECT_TRUE(run.wait_for([&] {
    return vesk_testing::control_call(server, "GET", "/_control/clients") == R"({"count":0})";
  }, patience_s)) << "the link is gone with the process";
}

// The intake of chat messages, end to end. The agent's replies are whole reply
// turns on the fake model's "ok"; these tests look only at what the intake
// itself does.

TEST_F(AgentSession, LiveMessageCaughtAgainByTheHeartbeatIsLoggedAndHeardOnce) {
  put_data_file("heartbeat.seen", "general 5\n");
  use_heartbeat_every("1");
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
  ASSERT_TRUE(run.wait_for_text("Nevo heard sam in #general (message 10, live)\n", patience_s)) << run.out;
  // The seen file moves past 5 only after the poll's answer went through intake.
  ASSERT_TRUE(run.wait_for([&] { return read_data_file("heartbeat.seen") != "general 5\n"; }, patience_s)) << run.out;
  // Beats come every second: the third may already be past when the file is read.
  ASSERT_TRUE(run.wait_for([&] { return beats_written() >= 3; }, patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.count("heard sam in #general (message 10"), 1) << run.out;
  EXPECT_EQ(chan_hist_lines_of(10), std::vector<std::string>{R"({"i":10,"c":"general","l":"sam: @nevo hello","o":0})"});
  EXPECT_NE(read_data_file("heartbeat").find(" answered=0 "), std::string::npos)
      << "the second arrival was answered already: " << read_data_file("heartbeat");
}

TEST_F(AgentSession, RestartDoesNotRewriteLoggedRecords) {
  put_data_file("heartbeat.seen", "general 5\n");
  use_heartbeat_every("1");
  {
    AgentProcess& run = start();
    ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
    inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"just chatting"}})");
    ASSERT_TRUE(run.wait_for([&] { return chan_hist_lines_of(10).size() == 1; }, patience_s)) << run.out;
    EXPECT_EQ(run.stop(), 0);
  }
  const std::string logged = read_data_file("dwel/chan_hist.jsonl");
  EXPECT_EQ(logged, "{\"i\":10,\"c\":\"general\",\"l\":\"sam: just chatting\",\"o\":0}\n");

  put_data_file("heartbeat.seen", "general 5\n");  // so the heartbeat catches message 10 again
  AgentProcess& again = start();
  ASSERT_TRUE(again.wait_for_text(listening(1, 1, "1.0"), patience_s)) << again.out;
  ASSERT_TRUE(again.wait_for([&] { return read_data_file("heartbeat.seen") == "general 10\n"; }, patience_s)) << again.out;
  EXPECT_EQ(again.stop(), 0);
  EXPECT_EQ(read_data_file("dwel/chan_hist.jsonl"), logged);
}

TEST_F(AgentSession, ChanHistHoldsTheRenderedTextCutAtACharacterBoundary) {
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  inject(R"({"channelCode":"general","message":{"id":11,"user_id":2,"username":"sam","content":")" +
         std::string(2000, 'a') + "\"}}");
  inject(R"({"channelCode":"general","message":{"id":12,"user_id":2,"username":"sam","content":")" +
         std::string(1776, 'b') + "\xE2\x82\xAC" + "tail\"}}");
  inject(R"({"channelCode":"general","message":{"id":77,"user_id":2,"username":"sam","content":"Choose your move",)"
         R"("embeds":[{"title":"Level 2","fields":[{"name":"HP","value":"12"}]}],)"
         R"("components":[{"components":[{"label":"Attack","custom_id":"atk"},)"
         R"({"label":"Flee","custom_id":"flee","disabled":true},)"
         R"({"label":"Rules","url":"https://example.org/rules"}]}]}})");
  ASSERT_TRUE(run.wait_for([&] { return chan_hist_lines_of(77).size() == 1; }, patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(read_data_file("dwel/chan_hist.jsonl"),
            "{\"i\":11,\"c\":\"general\",\"l\":\"sam: " + std::string(1777, 'a') + "\",\"o\":0}\n" +
                "{\"i\":12,\"c\":\"general\",\"l\":\"sam: " + std::string(1776, 'b') + "\",\"o\":0}\n" +
                "{\"i\":77,\"c\":\"general\",\"l\":\"sam: Choose your move\\nLevel 2\\nHP\\n12\\n"
                " <Attack> (Flee) (Rules https://example.org/rules)\",\"o\":0}\n");
  EXPECT_EQ(run.out.find("Attack\t"), std::string::npos) << "the controls of a chat message are not printed";
}

TEST_F(AgentSession, AddressingTable) {
  env.push_back("NEVO_PEERS=kestel");
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  struct Row {
    int id;
    const char* author;  // members of the message before "content"
    const char* content;
    bool heard;
  };
  const Row rows[] = {
      {20, R"("user_id":2,"username":"sam")", "hey nevo!", true},
      {21, R"("user_id":2,"username":"sam")", "(Nevo)", true},
      {22, R"("user_id":2,"username":"sam")", "@NEVO thanks", true},
      {23, R"("user_id":2,"username":"sam")", "nevolution", false},
      {24, R"("user_id":3,"username":"kestel")", "nevo, your turn", false},
      {25, R"("user_id":3,"username":"kestel")", "@nevo your turn", true},
      {26, R"("user_id":4,"username":"dicebot","bot":true)", "nevo rolled a 6", false},
      {27, R"("user_id":4,"username":"dicebot","bot":true)", "@Nevo rolled a 6", true},
      {28, R"("user_id":2,"username":"sam","replyContext":{"user_id":1,"username":"nevo","content":"hi"})",
       "@bo look at this", false},
      {29, R"("user_id":2,"username":"sam","replyContext":{"user_id":1,"username":"nevo","content":"hi"})",
       "@bo you should see this", true},
  };
  for (const Row& row : rows) {
    inject(R"({"channelCode":"general","message":{"id":)" + std::to_string(row.id) + "," + row.author +
           R"(,"content":")" + row.content + "\"}}");
  }
  inject(R"({"channelCode":"general","message":{"id":40,"user_id":2,"username":"sam","content":"@nevo last"}})");
  ASSERT_TRUE(run.wait_for_text("heard sam in #general (message 40, live)", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.content);
    EXPECT_EQ(run.count("(message " + std::to_string(row.id) + ", live)"), row.heard ? 1 : 0);
    EXPECT_EQ(chan_hist_lines_of(row.id).size(), 1u) << "every message is logged";
  }
  EXPECT_EQ(read_data_file("env/users"), "<none>") << "no row touches the users list";
}

TEST_F(AgentSession, UsersListIsLearnedAndUnlearned) {
  put_data_file("ids", "x 500\n");  // a message the agent sent
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  inject(R"({"channelCode":"general","message":{"id":50,"user_id":2,"username":"sam","reply_to":500,)"
         R"("content":"nice one"}})");
  ASSERT_TRUE(run.wait_for([&] { return read_data_file("env/users") == "sam\n"; }, patience_s)) << run.out;
  inject(R"({"channelCode":"general","message":{"id":51,"user_id":2,"username":"sam","content":"@nevo hi there"}})");
  ASSERT_TRUE(run.wait_for_text("Nevo heard sam in #general (message 51, live)\n", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(read_data_file("env/users"), "");
  EXPECT_EQ(run.count("(message 50,"), 0) << "the unnamed reply gets no reply";
  const std::size_t taken_off = run.out.find("Nevo sam talks to me, so it is a person, not a game\n");
  ASSERT_NE(taken_off, std::string::npos) << run.out;
  EXPECT_LT(taken_off, run.out.find("Nevo heard sam in #general (message 51, live)")) << "then it goes on";
  EXPECT_EQ(run.count(" talks to me"), 1);
  EXPECT_EQ(chan_hist_lines_of(50), std::vector<std::string>{R"({"i":50,"c":"general","l":"sam: nice one","o":0})"});
}

TEST_F(AgentSession, ReactionsGoOutPaced) {
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  // An explicit request; then a laugh (a weak pick whose roll would pass) right
  // after it; then a strong one about the laugh.
  inject(R"({"channelCode":"general","message":{"id":30,"user_id":2,"username":"sam",)"
         R"("content":"@nevo react to this 🎯"}})");
  inject(R"({"channelCode":"general","message":{"id":31,"user_id":2,"username":"sam","content":"haha hilarious"}})");
  inject(R"({"channelCode":"general","message":{"id":32,"user_id":2,"username":"sam","reply_to":31,)"
         R"("content":"@nevo react with 🔥 to THAT"}})");
  ASSERT_TRUE(run.wait_for_text("Nevo reacted 🔥 to message 31 in #general\n", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for([&] { return reaction_frames().size() >= 2; }, patience_s));
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.count("Nevo reacted 🎯 to message 30 in #general\n"), 1) << run.out;
  EXPECT_EQ(run.count(" reacted "), 2) << run.out;
  EXPECT_EQ(reaction_frames(), (std::vector<std::string>{R"(42["add-reaction",{"messageId":30,"emoji":"🎯"}])",
                                                         R"(42["add-reaction",{"messageId":31,"emoji":"🔥"}])"}));
}

// Events the link cannot read are dropped with a line each, naming the
// message; the next one is handled as usual.
TEST_F(AgentSession, EventsItCannotReadAreToldOfAndTheAgentGoesOn) {
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  const std::string message_start = R"(42["new-message",{"channelCode":"general","message":{"id":60,"user_id":2,)";
  const std::vector<std::string> frames = {
      message_start + R"("content":"broken \q escape"}}])",
      message_start + R"("content":"deep","x":)" + std::string(1100, '[') + std::string(1100, ']') + "}}]",
      message_start + R"("content":"huge","x":1e400}}])",
  };
  for (const std::string& frame : frames) raw_frame(frame);
  inject(R"({"channelCode":"general","message":{"id":61,"user_id":2,"username":"sam","content":"@nevo still there?"}})");
  ASSERT_TRUE(run.wait_for_text("Nevo heard sam in #general (message 61, live)\n", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.count("Nevo dropped a Raror event whose JSON it cannot read (new-message, message 60)\n"), 3)
      << run.out;
  EXPECT_LT(run.out.find("Nevo dropped a Raror event"), run.out.find("(message 61, live)"));
  EXPECT_TRUE(chan_hist_lines_of(60).empty());
}

// A message whose name and text hold a lone surrogate escape, as a browser's
// JSON.stringify writes one, is read with U+FFFD in its place: heard, kept in
// the history and answered, the text reaching the model as it was read.
TEST_F(AgentSession, AMessageWithALoneSurrogateEscapeIsReadAndAnswered) {
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  raw_frame(R"(42["new-message",{"channelCode":"general","message":{"id":62,"user_id":2,"username":"sam\udc80",)"
            R"("content":"@nevo is \udc80 a letter?"}}])");
  ASSERT_TRUE(wait_for_replies(run, 1)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.err, "");
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(run.count("Nevo heard sam" + fffd + " in #general (message 62, live)\n"), 1) << run.out;
  EXPECT_EQ(run.out.find("dropped a Raror event"), std::string::npos) << run.out;
  const std::string line = R"({"i":62,"c":"general","l":"sam)" + fffd + ": @nevo is " + fffd + R"( a letter?","o":0})";
  EXPECT_EQ(chan_hist_lines_of(62), std::vector<std::string>{line});
  ASSERT_FALSE(model.requests().empty());
  EXPECT_NE(model.requests().back().body.find("is " + fffd + " a letter?"), std::string::npos)
      << model.requests().back().body;
}

// A model answer that trickles and never ends is no reason to ignore a stop:
// SIGTERM ends the model call within its wait, no reply goes out, and the
// agent ends as after any stop (the call's own limit would be minutes away).
TEST_F(AgentSession, AStopEndsAModelCallThatNeverEnds) {
  std::string trickle = R"({"method":"POST","path":"/","prefix":true,"chunk_delay_ms":200,"end":false,"chunked":[)";
  for (int i = 0; i < 2000; ++i) trickle += std::string(i > 0 ? "," : "") + "\" \"";
  ASSERT_TRUE(model.route(trickle + "]}"));
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  inject(R"({"channelCode":"general","message":{"id":70,"user_id":2,"username":"sam","content":"@nevo tell me a story"}})");
  ASSERT_TRUE(run.wait_for([&] { return !model.requests().empty(); }, patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(received("send-message").empty());
  EXPECT_EQ(chan_hist_lines_of(70).size(), 1u);
}

// A file of 3 GiB in the memory store, which takes no room on disk. git would
// read and compress it for most of a minute on the first beat, holding the
// loop and every stop: it is left out of the commit, with one line.
TEST_F(AgentSession, AHugeFileInTheStoreIsLeftOutOfTheFirstBeatsCommit) {
  const std::string big = data_file("orlem/big.bin");
  ASSERT_TRUE(platform::make_dirs(data_file("orlem")));
  ASSERT_TRUE(vesk_testing::write_sparse_file(big, "", vesk_testing::kThreeGiB, ""));
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.count("memory commit leaves out " + big + ": larger than 64 MiB\n"), 1) << run.out;
  const std::string committed = vesk_testing::git_output(data_file("orlem"), "ls-files");
  EXPECT_NE(committed.find("DREAMS.md"), std::string::npos) << committed;
  EXPECT_EQ(committed.find("big.bin"), std::string::npos) << committed;
}

// SIGTERM is heard while the started program runs: its whole group is ended
// and the agent stops as after any stop, leaving nothing running.
TEST_F(AgentSession, AStopEndsAStartedProgramThatNeverEnds) {
  platform::TempDir bin{"session-bin"};
  const std::vector<pid_t> started = start_with_hanging_git(bin.path);
  ASSERT_GE(started.size(), 2u) << "timeout and git at least; " << agent->out;
  EXPECT_EQ(agent->stop(), 0) << agent->out;
  EXPECT_EQ(agent->err, "");
  EXPECT_TRUE(vesk_testing::none_running(started, patience_s));
  kill_left(started);
}

// A killed agent leaves none of the programs it started behind.
TEST_F(AgentSession, AKilledAgentLeavesNoStartedProgramRunning) {
  platform::TempDir bin{"session-bin"};
  const std::vector<pid_t> started = start_with_hanging_git(bin.path);
  ASSERT_GE(started.size(), 2u) << "timeout and git at least; " << agent->out;
  ASSERT_EQ(::kill(agent->pid(), SIGKILL), 0);
  EXPECT_EQ(agent->wait_exit(patience_s), 128 + SIGKILL);
  EXPECT_TRUE(vesk_testing::none_running(started, patience_s));
  kill_left(started);
}

// The day's upkeep of a store past git's threshold runs beside the loop:
// while it runs (git's upkeep held at its start, until the test lets it go)
// a message is answered, and then the stop ends it, or it finishes and packs
// the store before the stop. After the stop nothing of git's runs and no lock
// or temporary file of its stands in the store.
TEST_F(AgentSession, MessagesAreAnsweredWhileTheDaysUpkeepRuns) {
  platform::TempDir bin{"session-bin"};
  const std::string real_git = platform::run_shell("command -v git").output;
  const std::string started = bin.path + "/upkeep.started";
  const std::string release = bin.path + "/upkeep.release";
  const auto quoted = [](const std::string& text) { return platform::shell_quote(text).value(); };
  ASSERT_TRUE(platform::write_file(
      bin.path + "/git",
      "#!/bin/sh\nfor word in \"$@\"; do\n  case $word in gc|repack)\n    echo $$ > " + quoted(started + ".new") +
          "\n    mv " + quoted(started + ".new") + " " + quoted(started) + "\n    while [ ! -e " + quoted(release) +
          " ]; do sleep 0.05; done;;\n  esac\ndone\nexec " +
          quoted(real_git.substr(0, real_git.find('\n'))) + " \"$@\"\n",
      0755));
  for (std::string& entry : env) {
    if (entry.starts_with("PATH=")) entry = "PATH=" + bin.path + ":" + entry.substr(5);
  }
  const std::string store = data_file("orlem");
  const struct {
    const char* label;
    bool finishes;  // let go before the stop
    std::string objects;
  } rows[] = {{"a stop while the upkeep runs", false, "0 packs, loose"},
              {"an upkeep that finishes", true, "1 packs, none loose"}};
  const std::vector<std::string> plain_env = env;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(platform::remove_tree(data_file("")) && platform::remove_tree(started) && platform::remove_tree(release));
    next_layout(plain_env, home.path);
    ASSERT_TRUE(platform::make_dirs(store));
    ASSERT_TRUE(orlem::store_test::commit_past_upkeep_threshold(store));
    AgentProcess& run = start();
    ASSERT_TRUE(run.wait_for([&] { return platform::file_exists(started); }, patience_s)) << run.out;
    const pid_t upkeep = static_cast<pid_t>(std::atol(platform::read_file(started).value_or("0").c_str()));
    inject(R"({"channelCode":"general","message":{"id":10,"user_id":2,"username":"sam","content":"@nevo hello"}})");
    ASSERT_TRUE(wait_for_replies(run, 1)) << run.out;
    EXPECT_TRUE(vesk_testing::process_running(upkeep)) << "the reply came while the upkeep ran";
    if (row.finishes) {
      ASSERT_TRUE(platform::write_file(release, ""));
      ASSERT_TRUE(run.wait_for([&] { return orlem::store_test::objects_of(store) == row.objects; }, patience_s));
    }
    const std::vector<pid_t> below = vesk_testing::descendants_of(run.pid());
    EXPECT_EQ(run.stop(), 0);
    EXPECT_EQ(run.err, "");
    for (const pid_t pid : below) EXPECT_FALSE(vesk_testing::process_running(pid)) << "left running: " << pid;
    kill_left(below);
    EXPECT_EQ(run.count("memory upkeep"), 0) << run.out;
    EXPECT_EQ(orlem::store_test::objects_of(store), row.objects);
    EXPECT_EQ(orlem::store_test::git_leftovers(store), "");
    EXPECT_EQ(vesk_testing::git_output(store, "fsck -q --no-dangling"), "");
  }
}

// A burst of addressed live messages over three channels, which the
// heartbeat's polls bring back, every one of them, long after the 400 ids that
// logged_ids keeps.
struct BurstCase {
  const char* name;
  const char* heartbeat_s;  // nullptr: the default
  bool reconnect;           // the polls that bring the burst back follow a reconnection
};

void PrintTo(const BurstCase& burst, std::ostream* out) { *out << burst.name; }

class AgentBurst : public AgentSession, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(AgentBurst, EveryMessageIsLoggedOnceAndHeardOnce) {
  const BurstCase& burst = GetParam();
  script(R"({"channels":[{"code":"a"},{"code":"b"},{"code":"c"}],"messages":{)"
         R"("a":[{"id":1,"user_id":2,"content":"x"}],"b":[{"id":2,"user_id":2,"content":"x"}],)"
         R"("c":[{"id":3,"user_id":2,"content":"x"}]}})");
  put_data_file("heartbeat.seen", "a 1\nb 2\nc 3\n");
  use_heartbeat_every(burst.heartbeat_s);
  AgentProcess& run = start();
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over 3 channels", patience_s)) << run.out;

  const char* codes[] = {"a", "b", "c"};
  std::vector<int64_t> ids;
  for (int64_t n = 0; n < 500; ++n) {
    ids.push_back(1001 + n);
    inject(R"({"channelCode":")" + std::string(codes[n % 3]) + R"(","message":{"id":)" + std::to_string(ids.back()) +
           R"(,"user_id":2,"username":"sam","content":"@nevo burst )" + std::to_string(n) + "\"}}");
  }
  ASSERT_TRUE(wait_for_replies(run, ids.size()))
      << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
  if (burst.reconnect) {
    control("/_control/drop", R"({"how":"disconnect"})");
    ASSERT_TRUE(run.wait_for_text("listening as", patience_s, 2)) << run.out;
    // The new channel list polls at once, from the seen ids of the last beat:
    // once the server has the polls, their answers are on the way, and a
    // message sent after them comes after them.
    ASSERT_TRUE(run.wait_for([&] { return received("get-messages").size() >= 6; }, patience_s));
    ids.push_back(3000);
    inject(R"({"channelCode":"a","message":{"id":3000,"user_id":2,"username":"sam","content":"@nevo after"}})");
    ASSERT_TRUE(run.wait_for_text("Nevo heard sam in #a (message 3000, live)", patience_s)) << run.out;
  } else {
    // The beats move past the burst: every message has come back by then.
    ASSERT_TRUE(run.wait_for([&] {
      const std::string seen = read_data_file("heartbeat.seen");
      return skarvel::last_seen_id_in(seen, "a") >= 1499 && skarvel::last_seen_id_in(seen, "b") >= 1500 &&
             skarvel::last_seen_id_in(seen, "c") >= 1498;
    }, patience_s)) << read_data_file("heartbeat.seen");
  }
  ASSERT_TRUE(wait_for_replies(run, ids.size()));
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.err, "");

  const std::map<int64_t, int> logged = chan_hist_id_counts();
  std::vector<int64_t> answered;
  for (const platform::JsonValue& sent : received("send-message")) {
    answered.push_back(platform::json_int_member(sent, "replyTo").value_or(-1));
  }
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, ids) << "one reply each";
  int doubled = 0;
  int heard_again = 0;
  for (const int64_t id : ids) {
    const auto found = logged.find(id);
    if (found == logged.end() || found->second != 1) ++doubled;
    if (run.count("(message " + std::to_string(id) + ", ") != 1) ++heard_again;
  }
  EXPECT_EQ(doubled, 0) << "messages not logged exactly once";
  EXPECT_EQ(heard_again, 0) << "messages not heard exactly once";
}

INSTANTIATE_TEST_SUITE_P(, AgentBurst,
                         ::testing::Values(BurstCase{"BeatEverySecond", "1", false},
                                           BurstCase{"DefaultBeatAfterAReconnection", nullptr, true}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) { return info.param.name; });

// chan_hist.jsonl cannot grow any more: each append that does not fit leaves
// the file as it was, and the agent goes on answering.
struct FullCase {
  const char* name;
  bool tmpfs;  // a full file system; else the file-size limit
};

void PrintTo(const FullCase& full, std::ostream* out) { *out << full.name; }

class AgentFileLimits : public AgentSession, public ::testing::WithParamInterface<FullCase> {
 protected:
  void TearDown() override {
    if (agent) agent->stop();
    if (mounted) umount2(data_file("dwel").c_str(), MNT_DETACH);
  }
  bool mounted = false;
};

constexpr std::size_t kFileLimit = 16384;

TEST_P(AgentFileLimits, ChanHistHoldsOnlyWholeRecordsAndTheAgentGoesOn) {
  std::vector<std::string> wrapper;
  if (GetParam().tmpfs) {
    const std::string dwel = data_file("dwel");
    ASSERT_TRUE(platform::make_dirs(dwel));
    if (mount("tmpfs", dwel.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    }
    mounted = true;
  } else {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit";
    wrapper = {"/usr/bin/prlimit", "--fsize=" + std::to_string(kFileLimit), "--"};
  }
  AgentProcess& run = start("test-token", wrapper);
  ASSERT_TRUE(run.wait_for_text("heartbeat: first beat over", patience_s)) << run.out;
  for (int n = 0; n < 20; ++n) {
    inject(R"({"channelCode":"general","message":{"id":)" + std::to_string(100 + n) +
           R"(,"user_id":2,"username":"sam","content":")" + std::string(1500, 'x') + std::to_string(n) + "\"}}");
  }
  inject(R"({"channelCode":"general","message":{"id":200,"user_id":2,"username":"sam","content":"@nevo still there?"}})");
  ASSERT_TRUE(run.wait_for_text("Nevo heard sam in #general (message 200, live)", patience_s)) << run.out;
  ASSERT_TRUE(run.wait_for([&] { return !received("send-message").empty(); }, patience_s));
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.err, "");

  const std::string text = read_data_file("dwel/chan_hist.jsonl");
  EXPECT_LE(text.size(), kFileLimit);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::size_t records = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(at, end - at);
    const std::optional<platform::JsonValue> record = platform::json_parse(line);
    ASSERT_TRUE(record && platform::json_int_member(*record, "i") && platform::json_string_member(*record, "c") &&
                platform::json_string_member(*record, "l"))
        << "a torn record: " << line.substr(0, 80);
    ++records;
    at = end + 1;
  }
  EXPECT_GT(records, 0u);
  EXPECT_LT(records, 21u) << "the limit was reached";
}

INSTANTIATE_TEST_SUITE_P(, AgentFileLimits,
                         ::testing::Values(FullCase{"FileSizeLimit", false}, FullCase{"FullFileSystem", true}),
                         [](const ::testing::TestParamInfo<FullCase>& info) { return info.param.name; });

}  // namespace
