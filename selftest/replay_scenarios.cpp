#include "selftest/replay_scenarios.h"

#include <signal.h>

#include <optional>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/claims/record_lookup.h"
#include "env/critic/pending_turns.h"
#include "orlem/store/memory_dir.h"
#include "orlem/vorn3d/corpus_dir.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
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

// The agent's own earlier records, each with its later lines behind one blank.
base::ChatRecords own_lines(const base::ChatRecords& records) {
  base::ChatRecords lines;
  for (const base::ChatRecord& record : records) {
    if (!record.own) continue;
    base::ChatRecord line{{}, true};
    base::append_prompt_line(record.text, line.text);
    lines.push_back(std::move(line));
  }
  return lines;
}

// The pending queue that the replay's runs keep emptying is the live one: what
// it held is set aside for the replay and put back after it, also when SIGINT
// or SIGTERM ends the replay. The hold's lock keeps chat sessions that start
// meanwhile from taking the queue back; a queue that a replay killed some
// other way left aside is put back by the next start.
class PendingAside {
 public:
  explicit PendingAside(const std::string& dir) {
    env::critic_pending_hold(dir, hold_);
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
    put_back();
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    active = nullptr;
  }
  PendingAside(const PendingAside&) = delete;
  PendingAside& operator=(const PendingAside&) = delete;

  // Without the hold the runs would share the owner's live queue.
  bool held() const { return hold_.lock_fd >= 0; }
  const env::PendingHold& hold() const { return hold_; }

  // Empties the live queue for a run and gives it the run's row, when there
  // is one. False when the live queue could not be emptied: the run must not
  // use it, since it may hold rows of the owner's.
  bool start_run(const ReplayScenario& scenario) {
    // The handler reads what these change.
    const StopsBlocked blocked;
    if (!env::critic_pending_replay_empty(hold_)) return false;
    if (scenario.prev_q && scenario.prev_reply) {
      env::critic_pending_replay_row(hold_, scenario.asker, *scenario.prev_q, *scenario.prev_reply);
    }
    return true;
  }

  // Puts the queue back and gives the hold up, once; says so in one line when
  // the queue set aside could not be put back.
  void put_back() {
    // A stop now must not put the queue back a second time over the first.
    const StopsBlocked blocked;
    if (!held()) return;
    if (!env::critic_pending_release(hold_)) {
      platform::log_line("replay: the pending queue could not be put back and stays at " +
                         base::log_safe(hold_.aside));
    }
  }

 private:
  struct StopsBlocked {
    StopsBlocked() {
      sigset_t stops;
      sigemptyset(&stops);
      sigaddset(&stops, SIGINT);
      sigaddset(&stops, SIGTERM);
      sigprocmask(SIG_BLOCK, &stops, &before);
    }
    ~StopsBlocked() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    StopsBlocked(const StopsBlocked&) = delete;
    StopsBlocked& operator=(const StopsBlocked&) = delete;
    sigset_t before{};
  };

  static void on_stop_signal(int signal) {
    if (active != nullptr) env::critic_pending_put_back_now(active->hold_);
    ::raise(signal);
  }

  static inline PendingAside* active = nullptr;
  env::PendingHold hold_;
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
  PendingAside& pending;
};

// The one line of a hold that could not be taken, or kept for the next run.
void log_hold_refused(const env::PendingHold& hold, std::string_view consequence) {
  platform::log_line("replay: cannot hold " + base::log_safe(hold.refused_path) + ": " + base::log_safe(hold.refused) +
                     "; " + std::string(consequence));
}

// False when a run could not start on an emptied queue: no later run starts.
bool replay_one(const ReplayContext& context, std::string_view scenario_path, const ReplayScenario& scenario,
                int64_t runs, ReplayTotals& totals) {
  const std::string game_list = scenario.game ? *scenario.game : users_file_text(context.bot_name);
  const base::ChatRecords history = replay_records(scenario, context.bot_name);
  const base::ChatRecord reply_context = replay_reply_context(scenario, context.bot_name);
  std::string game_lines;
  env::record_lookup(game_list, history, game_lines);
  const std::string fixture =
      read_or_empty(replay_fixture_path(scenario_path, scenario), kFixtureFileCap, platform::FileLinks::follow);
  std::string request_text = scenario.goal;
  if (!scenario.reply_ctx.empty()) request_text += "\n" + scenario.reply_ctx;

  for (int64_t run = 0; run < runs; ++run) {
    skarvel::ReplayAdapter adapter =
        skarvel::make_replay_adapter(scenario.name, scenario.game.value_or(""), game_lines, fixture);
    reply::ReplyOutcome outcome;
    const double start = platform::mono_seconds();
    // A replay has no chat account: the persona is all its names.
    const bool game = context.services.triage({.persona = context.bot_name}, game_list, history, game_lines, scenario.goal,
                                              reply_context, "", "");
    base::ChatRecords resume;
    if (game) {
      resume = own_lines(history);
    } else {
      context.services.chat_lines(history, scenario.asker, request_text, resume, game_list);
    }
    if (!context.pending.start_run(scenario)) {
      log_hold_refused(context.pending.hold(), "no further scenario runs");
      return false;
    }
    const bool ready = context.services.turn(
        adapter, context.model_chat_url, context.env_chat_url, context.model_base_url, context.bot_name,
        context.facts_text, scenario.asker, scenario.goal, reply_context, resume, game_lines, scenario.owner,
        game, orlem::corpus_dwel_dir, outcome);
    ReplayRunResult result;
    result.reply_ready = ready;
    result.reply_text = outcome.reply_text;
    result.game = game;
    result.secs = platform::mono_seconds() - start;
    platform::write_output(replay_score(scenario, context.bot_name, run, result, adapter, totals));
    platform::flush_output();
  }
  return true;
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
  PendingAside pending(orlem::memory_dir(bot_name));
  if (!pending.held()) {
    log_hold_refused(pending.hold(), "no scenario runs, and the pending queue is left as it is");
    return false;
  }
  const ReplayContext context{bot_name, facts_text, model_chat_url, env_chat_url, model_base_url, services, pending};

  ReplayTotals totals;
  std::string_view text = file.bytes;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::optional<ReplayScenario> scenario = parse_replay_scenario(line);
    if (scenario && !replay_one(context, scenario_path, *scenario, runs, totals)) return false;
  }
  platform::write_output(replay_total_line(bot_name, totals));
  platform::flush_output();
  return true;
}

}  // namespace selftest
