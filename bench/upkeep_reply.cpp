// The reply to a message while the day's git upkeep of a store grown for
// months runs (bench/grown_store.h: 20,000 facts, 2,250 commits, every object
// loose, past git's threshold). The built agent runs against the fake Raror
// and model servers in a temporary HOME that holds the store and yesterday's
// dream stamp, so its first beat dreams and starts the upkeep. It prints the
// reply time (by the chat server's clock) of a message sent one second after
// the start and of one sent while git's upkeep runs, whether the upkeep still
// ran when each reply came, when the agent was listening and had dreamt (the
// start-up's sweep and the dream over the grown store), and how long the
// upkeep ran.
//
//   build/bench/upkeep_reply [fixture [program]]
//
// The fixture folder keeps the grown store between runs (it takes minutes to
// make); program is build/bin/skarvel of this build by default ("-" for it),
// so that an older build can be measured the same way. Measure a release
// build.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/chat_rig.h"
#include "bench/grown_store.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/agent_process.h"
#include "testing/process_tree.h"

namespace {

constexpr int64_t kNanosPerDay = int64_t{86400} * 1000000000;
constexpr double kUpkeepPatienceS = 3600;

// Whether a git upkeep (gc or repack) runs below the agent.
bool upkeep_runs(pid_t agent) {
  for (const pid_t pid : vesk_testing::descendants_of(agent)) {
    std::string command = platform::read_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    for (char& c : command) c = c == '\0' ? ' ' : c;
    if (command.starts_with("git ") && (command.find(" gc ") != std::string::npos ||
                                        command.find(" repack ") != std::string::npos)) {
      return true;
    }
  }
  return false;
}

struct Reply {
  double ms = -1;
  bool upkeep_ran = false;  // when the reply came
};

std::optional<Reply> time_reply(const bench_rig::ChatServers& servers, vesk_testing::AgentProcess& agent, int64_t id,
                                const std::string& channel) {
  const std::optional<double> sent_at = bench_rig::inject_message(servers.server, channel, id, "@nevo how are you?");
  if (!sent_at) return std::nullopt;
  Reply reply;
  if (!agent.wait_for_text(std::string("replied to ") + bench_rig::kSpeaker + " in #" + channel + " ",
                           kUpkeepPatienceS)) {
    return std::nullopt;
  }
  reply.upkeep_ran = upkeep_runs(agent.pid());
  const std::optional<double> replied_at = bench_rig::await_reply_time(
      servers.server, id, [&agent] { agent.wait_for([] { return false; }, 0.02); });
  if (!replied_at) return std::nullopt;
  reply.ms = *replied_at - *sent_at;
  return reply;
}

int fail(const std::string& why, const vesk_testing::AgentProcess* agent) {
  std::fprintf(stderr, "upkeep_reply: %s\n", why.c_str());
  if (agent != nullptr) std::fprintf(stderr, "agent output:\n%s%s", agent->out.c_str(), agent->err.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  platform::TempDir scratch("upkeep-reply");
  const std::string fixture = argc > 1 ? argv[1] : scratch.path + "/fixture";
  const std::string program =
      argc > 2 && std::string(argv[2]) != "-" ? argv[2] : std::string(VESK_BINARY_DIR) + "/bin/skarvel";
  if (!bench_rig::make_grown_store(fixture, 20000, 2250)) return fail("cannot make the grown store", nullptr);

  bench_rig::ChatServers servers(2);
  platform::TempDir home("upkeep-reply-home");
  platform::TempDir root("upkeep-reply-root");
  platform::TempDir work("upkeep-reply-work");
  const std::string store = home.path + "/.local/share/nevo/orlem";
  const std::string yesterday = std::to_string(platform::wall_unix_nanos() / kNanosPerDay - 1);
  if (!servers.ok() || !bench_rig::make_ai_root(root.path) || !platform::make_dirs(home.path + "/.local/share/nevo") ||
      !bench_rig::copy_store(fixture, store) || !platform::write_file(store + "/.dreamed", yesterday)) {
    return fail("cannot set up the servers or the store", nullptr);
  }
  std::printf("store: %s\n", bench_rig::objects_of(store).c_str());

  const double started_at = platform::mono_seconds();
  vesk_testing::AgentProcess agent(
      program, bench_rig::agent_environment(home.path, root.path, servers.server.url(), servers.model.url()),
      work.path);
  if (!agent.wait_for_text("listening as", 120)) return fail("the agent did not come up", &agent);
  const double listening_s = platform::mono_seconds() - started_at;
  if (!agent.wait_for_text("Nevo dream: ", 60)) return fail("no dream", &agent);
  std::printf("listening %.2f s after the start, the dream told at %.2f s\n", listening_s,
              platform::mono_seconds() - started_at);
  agent.wait_for([&] { return platform::mono_seconds() - started_at >= 1; }, 2);
  const std::optional<Reply> first = time_reply(servers, agent, 1001, "c0");
  if (!first) return fail("no reply to the message sent after the start", &agent);
  std::printf("message 1 s after the start: reply after %.0f ms%s\n", first->ms,
              first->upkeep_ran ? ", while the upkeep ran" : "");

  if (!agent.wait_for([&] { return upkeep_runs(agent.pid()); }, 5)) {
    std::printf("no upkeep ran by then: the second message is not sent\n");
  } else {
    const std::optional<Reply> second = time_reply(servers, agent, 1002, "c1");
    if (!second) return fail("no reply to the message sent while the upkeep ran", &agent);
    std::printf("message while the upkeep runs: reply after %.0f ms%s\n", second->ms,
                second->upkeep_ran ? ", while the upkeep ran" : "");
  }
  agent.wait_for([&] { return !upkeep_runs(agent.pid()); }, kUpkeepPatienceS);
  std::printf("upkeep ran until %.1f s after the start; store: %s\n", platform::mono_seconds() - started_at,
              bench_rig::objects_of(store).c_str());
  agent.stop();
  return 0;
}
