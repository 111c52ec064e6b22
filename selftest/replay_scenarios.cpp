#include "selftest/replay_scenarios.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "env/base/ascii.h"
#include "env/base/pieces.h"
#include "env/claims/record_lookup.h"
#include "env/critic/pending_turns.h"
#include "orlem/store/memory_dir.h"
#include "orlem/vorn3d/corpus_dir.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/output.h"
#include "selftest/replay_score.h"

namespace selftest {

namespace {

constexpr std::size_t kScenarioFileCap = 64u << 20;
constexpr std::size_t kFixtureFileCap = 64u << 20;
constexpr std::size_t kUsersFileCap = 1u << 20;

std::string read_or_empty(const std::string& path, std::size_t cap,
                          platform::FileLinks links = platform::FileLinks::refuse) {
  platform::BoundedFile file = platform::read_file_bounded(path, cap, links);
  return file.status == platform::FileRead::ok ? std::move(file.bytes) : std::string();
}

std::string users_file_text(std::string_view bot_name) {
  const std::string home = platform::env_lookup("HOME").value_or("");
  return read_or_empty(home + "/.local/share/" + base::lowered_ascii(bot_name) + "/env/users", kUsersFileCap);
}

// The agent's own earlier lines, one a line.
std::string own_lines(std::string_view bot_name, std::string_view records) {
  std::string lines;
  env::record_lookup(bot_name, records, lines);
  for (char& c : lines) {
    if (c == base::kRecordEnd) c = '\n';
  }
  return lines;
}

// The pending queue that the replay's runs keep emptying is the live one: what
// it held is set aside for the replay and put back after it, also when SIGINT
// or SIGTERM ends the replay. A queue that a replay killed some other way left
// aside is put back first, with the rows written since.
class PendingAside {
 public:
  explicit PendingAside(const std::string& dir)
      : path_(dir + "/" + std::string(env::kPendingFileName)), aside_(path_ + std::string(env::kPendingAsideSuffix)) {
    env::critic_pending_restore_aside(dir);
    // Rows that could not be taken back stay aside for a later start.
    struct stat info {};
    set_aside_ = lstat(aside_.c_str(), &info) != 0 && lstat(path_.c_str(), &info) == 0 &&
                 platform::rename_path(path_, aside_);
    active = this;
    struct sigaction put_back_first {};
    put_back_first.sa_handler = on_stop_signal;
    sigemptyset(&put_back_first.sa_mask);
    // The handler runs once; the signal it raises again then ends the
    // process by its default action, as it would have without the replay.
    put_back_first.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &put_back_first, &old_int_);
    sigaction(SIGTERM, &put_back_first, &old_term_);
  }
  ~PendingAside() {
    // A stop now must not put the queue back a second time over the first.
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &before);
    put_back();
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    active = nullptr;
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  PendingAside(const PendingAside&) = delete;
  PendingAside& operator=(const PendingAside&) = delete;

  const std::string& path() const { return path_; }

 private:
  // Only calls that are safe in a signal handler.
  void put_back() const {
    if (set_aside_) {
      ::rename(aside_.c_str(), path_.c_str());
    } else {
      ::unlink(path_.c_str());
    }
  }
  static void on_stop_signal(int signal) {
    if (active != nullptr) active->put_back();
    ::raise(signal);
  }

  static inline const PendingAside* active = nullptr;
  std::string path_;
  std::string aside_;
  bool set_aside_ = false;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

struct ReplayContext {
  const std::string& bot_name;
  const std::string& facts_text;
  const std::string& model_chat_url;
  const std::string& env_chat_url;
  const std::string& model_base_url;
  const ReplayServices& services;
  std::string memory_dir;
  std::string pending_path;
};

void replay_one(const ReplayContext& context, std::string_view scenario_path, const ReplayScenario& scenario,
                int64_t runs, ReplayTotals& totals) {
  const std::string game_list = scenario.game ? *scenario.game : users_file_text(context.bot_name);
  std::string game_lines;
  env::record_lookup(game_list, scenario.history, game_lines);
  const std::string fixture =
      read_or_empty(replay_fixture_path(scenario_path, scenario), kFixtureFileCap, platform::FileLinks::follow);
  std::string request_text = scenario.goal;
  if (!scenario.reply_ctx.empty()) request_text += "\n" + scenario.reply_ctx;

  for (int64_t run = 0; run < runs; ++run) {
    skarvel::ReplayAdapter adapter =
        skarvel::make_replay_adapter(scenario.name, scenario.game.value_or(""), game_lines, fixture);
    reply::ReplyOutcome outcome;
    const double start = platform::mono_seconds();
    const bool game = context.services.triage(context.bot_name, game_list, scenario.history, game_lines,
                                              scenario.goal, scenario.reply_ctx, "", "");
    std::string resume;
    if (game) {
      resume = own_lines(context.bot_name, scenario.history);
    } else {
      context.services.chat_lines(scenario.history, scenario.asker, request_text, context.bot_name, resume, game_list);
    }
    platform::write_file_atomic(context.pending_path, "", 0644);
    if (scenario.prev_q && scenario.prev_reply) {
      env::critic_pending_write(context.memory_dir, scenario.asker, "chat", *scenario.prev_q, *scenario.prev_reply,
                                "");
    }
    const bool ready = context.services.turn(
        adapter, context.model_chat_url, context.env_chat_url, context.model_base_url, context.bot_name,
        context.facts_text, scenario.asker, scenario.goal, scenario.reply_ctx, resume, game_lines, scenario.owner,
        game, orlem::corpus_dwel_dir, outcome);
    ReplayRunResult result;
    result.reply_ready = ready;
    result.reply_text = outcome.reply_text;
    result.game = game;
    result.secs = platform::mono_seconds() - start;
    platform::write_output(replay_score(scenario, context.bot_name, run, result, adapter, totals));
    platform::flush_output();
  }
}

}  // namespace

bool replay_scenarios(const std::string& scenario_path, const std::string& bot_name,
                      const std::string& facts_text, const std::string& model_chat_url,
                      const std::string& env_chat_url, const std::string& model_base_url,
                      const ReplayServices& services) {
  // Anything but a readable scenario file gets only the line below, not the
  // reader's refusal line as well.
  const platform::BoundedFile file = platform::read_file_bounded(
      scenario_path, kScenarioFileCap, platform::FileLinks::follow, platform::FileNotes::quiet);
  if (file.status != platform::FileRead::ok) {
    platform::log_line("no scenarios at " + scenario_path);
    return false;
  }
  const int64_t runs = replay_run_count();
  ReplayContext context{bot_name, facts_text, model_chat_url, env_chat_url, model_base_url, services, {}, {}};
  context.memory_dir = orlem::memory_dir(bot_name);
  const PendingAside pending(context.memory_dir);
  context.pending_path = pending.path();

  ReplayTotals totals;
  std::string_view text = file.bytes;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (std::optional<ReplayScenario> scenario = parse_replay_scenario(line)) {
      replay_one(context, scenario_path, *scenario, runs, totals);
    }
  }
  platform::write_output(replay_total_line(bot_name, totals));
  platform::flush_output();
  return true;
}

}  // namespace selftest
