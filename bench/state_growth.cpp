// How the agent's cost grows with what it remembers: the built program run
// against the fake Raror server and the fake model server (which answers every
// call at once), in a temporary HOME seeded as a user of some months would
// leave it. It prints, side by side:
//
//   - processor time of the agent per answered turn, empty state against a big
//     one (tmap.tsv at its 1777-row cap, 20,000 facts, 500 skills, 300
//     playbooks, the people file and personas.tsv near their 1 MiB caps);
//   - the median time from message to reply by the chat server's clock, the
//     agent against a bot that sends one model request per message;
//   - the daily dream at start-up over 10,000, 40,000 and 80,000 live facts of
//     distinct keys: the time from the start to its log line;
//   - the start-up with a 200,000-line chan_hist.jsonl: the time to the first
//     heartbeat.
//
//   build/bench/state_growth [turns [program [parts]]]
//
// 30 measured turns per state by default (after 3 warm-up turns), to
// build/bin/skarvel of this build ("-" for it); parts is a comma list of
// turns, dream and startup, all by default. Measure a release build.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/chat_rig.h"
#include "bench/one_request_bot.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/agent_process.h"
#include "testing/settled_file.h"

namespace {

constexpr int kWarmupTurns = 3;
constexpr int64_t kNanosPerDay = int64_t{86400} * 1000000000;
constexpr std::size_t kNearOneMiB = 1040000;  // under the 1 MiB caps of both files
constexpr int kBigFacts = 20000;
constexpr int kBigSkills = 500;
constexpr int kBigPlaybooks = 300;
constexpr std::size_t kTmapRows = 1777;
constexpr int kHistoryLines = 200000;
constexpr const char* kFirstBeat = "heartbeat: first beat over";
constexpr const char* kDreamLine = "Nevo dream: ";

const char* const kWords[] = {"node",  "server", "backup", "upload", "channel", "token",  "docker", "proxy",
                              "cache", "image",  "game",   "score",  "update",  "config", "logs",   "memory"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

std::string word(std::size_t i) { return kWords[i % kWordCount]; }

std::string store_of(const std::string& home) { return home + "/.local/share/nevo/orlem"; }
std::string dwel_of(const std::string& home) { return home + "/.local/share/nevo/dwel"; }

// Today's dream already ran, so the turns and the start-up measure nothing of it.
bool stamp_dreamed(const std::string& home) {
  return platform::make_dirs(store_of(home)) &&
         platform::write_file(store_of(home) + "/.dreamed", std::to_string(platform::wall_unix_nanos() / kNanosPerDay));
}

// Live facts with distinct keys and trusts of every rank.
std::string facts_text(int count) {
  static const char* const kTrusts[] = {"trusted", "observed", "verified:user:sam", "untrusted"};
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += std::to_string(i) + "\t" + std::to_string(1700000000 + i) + "\tnote." + word(i) + "." +
            std::to_string(i) + "\tuser:sam\t" + kTrusts[i % 4] + "\tlive\tsam keeps the " + word(i) + " of the " +
            word(i / 7) + " on box " + std::to_string(i % 113) + " and checks it every " + word(i / 3) + "\n";
  }
  return text;
}

// Skills of the skills store: seven escaped fields in the value.
std::string skills_text() {
  std::string text;
  for (int i = 1; i <= kBigSkills; ++i) {
    const std::string topic = word(i);
    text += std::to_string(i) + "\t" + std::to_string(1700000000 + i) + "\tskill." + topic + ".how_to_" +
            word(i / 5) + "_" + std::to_string(i) + "\tenv:critic\tobserved\tlive\tchat\\thow do i set up the " +
            topic + " with a " + word(i / 5) + " " + std::to_string(i) + "\\tcheck the " + topic +
            " settings first, then restart the " + word(i / 5) + " and read its logs\\tanswered before looking\\t" +
            (i % 3 == 0 ? "pitfall" : "how") + "\\t" + std::to_string(i % 9) + "\\t" + std::to_string(i % 4) +
            "\n";
  }
  return text;
}

std::string tmap_text() {
  static const char* const kKinds[] = {"chat_goal", "chat_next", "chat", "chat_why", "expect"};
  std::string text;
  for (std::size_t i = 0; i < kTmapRows; ++i) {
    const std::string kind = kKinds[i % 5];
    const std::string key = "how do i fix the " + word(i) + " on my " + word(i / 5) + " #";
    std::string cause = key;
    std::string path = "web_search(" + word(i) + " " + word(i / 3) + ")";
    if (kind == "chat_goal") path = i % 2 ? "live_lookup" : "direct_reason";
    if (kind == "chat_next") cause = "direct_reason|" + key;
    if (kind == "chat_why") path = "check the " + word(i) + " docs before answering";
    if (kind == "expect") {
      cause = "live_lookup|" + std::string(i % 2 ? "web_search" : "web_fetch");
      path = i % 3 ? "ok" : "fail";
    }
    text += kind + "\t" + cause + "\t" + path + "\t" + std::to_string(1 + i % 5) + "\t" + std::to_string(i % 3) +
            "\t" + std::to_string(1700000000 + i) + "\t0.misc\t" + std::to_string(static_cast<int>(i % 11) * 50 - 250) +
            "\n";
  }
  return text;
}

std::string personas_text() {
  std::string text;
  for (int i = 0;; ++i) {
    const std::string row = "user" + std::to_string(i) + "\tKeep it short and friendly, answer " + word(i) +
                            " questions with one clear step at a time and a little dry humour, never " +
                            "lecture, and ask before guessing what the " + word(i / 3) + " setup looks like" +
                            "\t" + std::to_string(1 + i % 40) + "\t" + std::to_string(1700000000 + i) + "\n";
    if (text.size() + row.size() > kNearOneMiB) break;
    text += row;
  }
  return text;
}

// The speaker's own row comes last, so a lookup of it reads the whole file.
std::string people_text() {
  const std::string last = std::string(bench_rig::kSpeaker) + "\the/him\n";
  std::string text;
  for (int i = 0;; ++i) {
    const std::string row = "person" + std::to_string(i) + "\t" + (i % 2 ? "she/her" : "they/them") + "\n";
    if (text.size() + row.size() + last.size() > kNearOneMiB) break;
    text += row;
  }
  return text + last;
}

bool seed_big_state(const std::string& home, const std::string& root) {
  const std::string store = store_of(home);
  const std::optional<std::string> policy = platform::read_file(root + "/zorlan/orlem/policy.tsv");
  if (!policy || !platform::make_dirs(store + "/skills") || !platform::make_dirs(store + "/tmap") ||
      !platform::make_dirs(store + "/playbooks") || !platform::make_dirs(root + "/vesk/serve")) {
    return false;
  }
  bool ok = platform::write_file(store + "/facts.tsv", facts_text(kBigFacts)) &&
            platform::write_file(store + "/skills/facts.tsv", skills_text()) &&
            platform::write_file(store + "/skills/policy.tsv", *policy) &&
            platform::write_file(store + "/tmap/tmap.tsv", tmap_text()) &&
            platform::write_file(store + "/personas.tsv", personas_text()) &&
            platform::write_file(root + "/vesk/serve/raror_people.tsv", people_text());
  for (int i = 0; ok && i < kBigPlaybooks; ++i) {
    ok = platform::write_file(store + "/playbooks/" + word(i) + "_" + word(i / 16) + "_" + std::to_string(i) + ".md",
                              "# " + word(i) + " " + word(i / 16) + "\n\n1. Read the " + word(i) +
                                  " logs first.\n2. Check the " + word(i / 16) + " settings and restart it.\n" +
                                  "3. Say what changed and what to watch for next time.\n");
  }
  return ok;
}

// A state of some months was written long before the turns that read it: its
// files are dated a day back, as a copy kept between turns needs them to be
// (one just written could change again within its time stamp's tick).
bool date_back(const std::string& tree) {
  std::error_code error;
  std::vector<std::string> files;
  for (auto entry = std::filesystem::recursive_directory_iterator(tree, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (entry->is_regular_file(error)) files.push_back(entry->path().string());
  }
  const int64_t day_ago_ns = vesk_testing::nanos_now() - int64_t{86400} * 1'000'000'000;
  for (const std::string& file : files) {
    if (!vesk_testing::set_modified_ns(file, day_ago_ns)) return false;
  }
  // Dated all at once, so their change times settle in one wait.
  for (const std::string& file : files) {
    if (!vesk_testing::wait_until_settled(file)) return false;
  }
  return !error;
}

std::string history_text(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) {
    text += "{\"i\":" + std::to_string(i) + ",\"c\":\"general\",\"l\":\"sam: message " + std::to_string(i) +
            " about the " + word(i) + " and the " + word(i / 7) + "\"}\n";
  }
  return text;
}

// A fresh pair of servers, a fresh HOME and AI root, and the agent started in
// them once `seed` has filled the HOME.
struct Run {
  explicit Run(int channels) : servers(channels) { ok = servers.ok() && bench_rig::make_ai_root(root.path); }

  bool start(const std::string& program) {
    started_at = platform::mono_seconds();
    agent.emplace(program,
                  bench_rig::agent_environment(home.path, root.path, servers.server.url(), servers.model.url()),
                  work.path);
    return agent->pid() > 0;
  }

  double since_start() const { return platform::mono_seconds() - started_at; }

  bench_rig::ChatServers servers;
  platform::TempDir home{"growth-home"};
  platform::TempDir root{"growth-root"};
  platform::TempDir work{"growth-work"};
  std::optional<vesk_testing::AgentProcess> agent;
  double started_at = 0;
  bool ok = false;
};

struct TurnFigures {
  double cpu_ms_per_turn = 0;
  double median_ms = 0;
};

void report_failure(const std::string& what, const std::string& why, const Run& run) {
  std::fprintf(stderr, "state_growth: %s: %s\n", what.c_str(), why.c_str());
  if (run.agent) std::fprintf(stderr, "agent output:\n%s%s", run.agent->out.c_str(), run.agent->err.c_str());
}

std::optional<TurnFigures> measure_turns(const std::string& program, bool big, int turns) {
  Run run(kWarmupTurns + turns);
  const std::string what = big ? "big state" : "empty state";
  if (!run.ok || !stamp_dreamed(run.home.path) || (big && !seed_big_state(run.home.path, run.root.path)) ||
      !date_back(run.home.path) || !date_back(run.root.path)) {
    report_failure(what, "cannot set up the servers or the state", run);
    return std::nullopt;
  }
  if (!run.start(program) || !run.agent->wait_for_text(kFirstBeat, 120)) {
    report_failure(what, "the agent did not come up", run);
    return std::nullopt;
  }
  std::string why;
  if (!bench_rig::agent_latencies(run.servers.server, *run.agent, 0, kWarmupTurns, why)) {
    report_failure(what, why, run);
    return std::nullopt;
  }
  const double cpu_before = bench_rig::cpu_seconds(run.agent->pid());
  const std::optional<std::vector<double>> latencies =
      bench_rig::agent_latencies(run.servers.server, *run.agent, kWarmupTurns, turns, why);
  const double cpu_after = bench_rig::cpu_seconds(run.agent->pid());
  if (!latencies || cpu_before < 0 || cpu_after < 0) {
    report_failure(what, latencies ? "the processor time cannot be read" : why, run);
    return std::nullopt;
  }
  run.agent->stop();
  return TurnFigures{(cpu_after - cpu_before) * 1000 / turns, bench_rig::median(*latencies)};
}

std::optional<double> one_request_bot_median(int count) {
  const bench_rig::ChatServers servers(count);
  if (!servers.ok()) {
    std::fprintf(stderr, "state_growth: the servers of the one-request bot did not start\n");
    return std::nullopt;
  }
  std::string why;
  const std::optional<std::vector<double>> latencies =
      bench_rig::one_request_bot_latencies(servers.server, servers.model.chat_url(), 0, count, why);
  if (!latencies) {
    std::fprintf(stderr, "state_growth: %s\n", why.c_str());
    return std::nullopt;
  }
  return bench_rig::median(*latencies);
}

struct StartFigures {
  double seconds = 0;  // from the start to the awaited line
  double cpu_seconds = 0;
};

// Starts the agent on a HOME that `seed` fills and times it to the line.
std::optional<StartFigures> time_start(const std::string& program, const std::string& what,
                                       const std::function<bool(const std::string& home)>& seed,
                                       const std::string& line, double limit_s) {
  Run run(1);
  if (!run.ok || !seed(run.home.path)) {
    report_failure(what, "cannot set up the servers or the state", run);
    return std::nullopt;
  }
  if (!run.start(program) || !run.agent->wait_for_text(line, limit_s)) {
    report_failure(what, "no line \"" + line + "\"", run);
    return std::nullopt;
  }
  const StartFigures figures{run.since_start(), bench_rig::cpu_seconds(run.agent->pid())};
  run.agent->stop();
  return figures;
}

std::optional<StartFigures> time_dream(const std::string& program, int facts) {
  return time_start(
      program, "dream over " + std::to_string(facts) + " facts",
      [facts](const std::string& home) {
        return platform::make_dirs(store_of(home)) &&
               (facts == 0 || platform::write_file(store_of(home) + "/facts.tsv", facts_text(facts)));
      },
      kDreamLine, 900);
}

std::optional<StartFigures> time_history_start(const std::string& program, int lines) {
  return time_start(
      program, "start-up with " + std::to_string(lines) + " history lines",
      [lines](const std::string& home) {
        return stamp_dreamed(home) && platform::make_dirs(dwel_of(home)) &&
               (lines == 0 || platform::write_file(dwel_of(home) + "/chan_hist.jsonl", history_text(lines)));
      },
      kFirstBeat, 120);
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

bool turn_figures(const std::string& program, int turns) {
  const std::optional<TurnFigures> empty = measure_turns(program, false, turns);
  const std::optional<TurnFigures> big = measure_turns(program, true, turns);
  if (!empty || !big) return false;
  const double cost_ratio = big->cpu_ms_per_turn / empty->cpu_ms_per_turn;
  std::printf("processor time per answered turn (%d turns after %d warm-up turns):\n", turns, kWarmupTurns);
  std::printf("  empty state  %8.2f ms   median reply %7.2f ms\n", empty->cpu_ms_per_turn, empty->median_ms);
  std::printf("  big state    %8.2f ms   median reply %7.2f ms\n", big->cpu_ms_per_turn, big->median_ms);
  std::printf("  big / empty  %8.2f      (at most 3: %s)\n", cost_ratio, verdict(cost_ratio <= 3));

  const std::optional<double> bot = one_request_bot_median(turns);
  if (!bot) return false;
  const double latency_ratio = empty->median_ms / *bot;
  std::printf("median time from message to reply, by the chat server's clock:\n");
  std::printf("  agent, empty state        %7.2f ms\n", empty->median_ms);
  std::printf("  bot sending one request   %7.2f ms\n", *bot);
  std::printf("  agent / bot               %7.2f   (at most 2: %s)\n", latency_ratio, verdict(latency_ratio <= 2));
  std::fflush(stdout);
  return true;
}

// From the start to the dream's line, and beyond the time an empty store takes
// (the start-up itself, `date` and the store's git commit).
bool dream_figures(const std::string& program) {
  const std::optional<StartFigures> no_facts = time_dream(program, 0);
  if (!no_facts) return false;
  std::printf("daily dream at start-up: from the start to its log line, beyond an empty store's, and the agent's\n"
              "processor time:\n");
  std::printf("  %6d facts   %8.3f s              (%.3f s)\n", 0, no_facts->seconds, no_facts->cpu_seconds);
  for (const int facts : {10000, 40000, 80000}) {
    const std::optional<StartFigures> dream = time_dream(program, facts);
    if (!dream) return false;
    const double beyond = dream->seconds - no_facts->seconds;
    std::printf("  %6d facts   %8.3f s   +%7.3f s   (%.3f s)", facts, dream->seconds, beyond, dream->cpu_seconds);
    if (facts == 40000) std::printf("   (within 1 s: %s)", verdict(beyond <= 1));
    if (facts == 80000) std::printf("   (within 2 s: %s)", verdict(beyond <= 2));
    std::printf("\n");
    std::fflush(stdout);
  }
  return true;
}

bool startup_figures(const std::string& program) {
  const std::optional<StartFigures> no_history = time_history_start(program, 0);
  const std::optional<StartFigures> history = time_history_start(program, kHistoryLines);
  if (!no_history || !history) return false;
  const double beyond = history->seconds - no_history->seconds;
  std::printf("start-up to the first heartbeat, beyond the start-up without history, and the agent's processor\n"
              "time:\n");
  std::printf("  no chan_hist.jsonl   %8.3f s              (%.3f s)\n", no_history->seconds, no_history->cpu_seconds);
  std::printf("  %d lines        %8.3f s   +%7.3f s   (%.3f s)   (under 0.2 s: %s)\n", kHistoryLines,
              history->seconds, beyond, history->cpu_seconds, verdict(beyond < 0.2));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  // Absolute: the agent runs in a folder of its own.
  const std::string program = argc > 2 && std::string(argv[2]) != "-"
                                  ? std::filesystem::absolute(argv[2]).string()
                                  : std::string(VESK_BINARY_DIR) + "/bin/skarvel";
  const std::string parts = argc > 3 ? argv[3] : "turns,dream,startup";
  auto wanted = [&parts](const char* part) { return parts.find(part) != std::string::npos; };
  std::printf("state growth of %s\n", program.c_str());
  if (wanted("turns") && !turn_figures(program, turns)) return 1;
  if (wanted("dream") && !dream_figures(program)) return 1;
  if (wanted("startup") && !startup_figures(program)) return 1;
  return 0;
}
