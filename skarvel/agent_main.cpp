#include "skarvel/agent_main.h"

#include <utility>

#include "env/core/gui_session.h"
#include "env/critic/pending_turns.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/store_upkeep.h"
#include "platform/atomic_temp.h"
#include "platform/http_client.h"
#include "platform/output.h"
#include "platform/stop_signal.h"
#include "platform/tls_trust.h"
#include "selftest/env_selftest.h"
#include "skarvel/command_line.h"
#include "skarvel/data_dir.h"
#include "skarvel/event_loop.h"
#include "skarvel/health_probe.h"
#include "skarvel/heartbeat.h"
#include "skarvel/link_setup.h"
#include "skarvel/session/module_globals.h"
#include "skarvel/raror_login.h"
#include "skarvel/settings.h"
#include "tavrel_gf17/ai_root.h"
#include "tavrel_gf17/laws_seal.h"

namespace skarvel {

namespace {

const std::vector<std::string> trust_bundle_files = {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem"};

// The data folder holds the store with its own folders (skills/, tmap/,
// vorn3d/, playbooks/), dwel/, env/ and the games with a folder each.
constexpr int kStateFolderDepth = 3;

// A writer killed in the middle of an atomic rewrite leaves its temporary
// file beside the state file: each start removes those whose writer no longer
// runs, in the folders the agent writes.
void remove_dead_writers_files(const AgentSettings& settings) {
  const std::string data_dir = data_dir_for(settings.home_dir, settings.bot_name);
  platform::remove_dead_atomic_temps(data_dir, kStateFolderDepth);
  const std::string games = env::gui_games_dir(settings.home_dir, settings.bot_name);
  if (!games.starts_with(data_dir + "/")) platform::remove_dead_atomic_temps(games, 1);
}

}  // namespace

int agent_main(const std::vector<std::string>& arguments) {
  AgentSettings settings;
  settings.ai_root = tavrel::hold_ai_root();
  // Returns only when the seal holds; nothing has been read or touched yet.
  tavrel::check_laws_seal(settings.ai_root + "/vesk/a1/_tavrel_root.gf17",
                          settings.ai_root + "/vesk/a1/_law_beacon.dwel.gf17");

  // With no anchors every TLS connection fails; start-up goes on regardless.
  platform::load_trust_anchors(trust_bundle_files);

  read_settings(settings);
  settle_env_url(settings);
  // Every turn asks the model servers again and again: their connections stay open.
  platform::http_keep_connections_to(settings.model_base_url);
  platform::http_keep_connections_to(settings.env_base_url);
  read_peers(settings);
  read_review_settings(settings);
  remove_dead_writers_files(settings);

  if (mode_chosen(arguments, scrub_mode)) return run_scrub_mode();
  if (mode_chosen(arguments, selftest_mode)) return run_selftest_mode(settings);

  // Every other start runs it once; only its lines matter here.
  selftest::env_selftest(fixtures_path(settings.ai_root));

  if (mode_chosen(arguments, replay_mode)) return run_replay_mode(arguments, settings);
  if (mode_chosen(arguments, gui_mode)) return run_gui_mode(arguments, settings);

  StateFiles state = open_data_dir(settings);
  heartbeat_s = settings.heartbeat_s;
  warn_of_secrets_in_the_clear(settings);
  if (!obtain_raror_token(settings)) return exit_no_login;
  // A replay that was killed may have left the owner's pending queue aside.
  env::critic_pending_restore_aside(orlem::memory_dir(settings.bot_name));

  // From here on a stop from outside ends the loop between two cycles, and
  // no log line holds a cycle up: what standard output cannot take waits.
  platform::install_stop_signals();
  platform::output_without_waiting();
  RarorSession session = set_up_link(settings, std::move(state));
  run_event_loop(session, settings);
  heartbeat_stop(session, settings);
  // Nothing of the day's upkeep outlives the agent.
  orlem::store_upkeep_stop();
  return exit_ok;
}

}  // namespace skarvel
