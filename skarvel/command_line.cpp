#include "skarvel/command_line.h"

#include "env/core/gui_session.h"
#include "orlem/scrub/scrub_orlem.h"
#include "platform/held_writes.h"
#include "platform/output.h"
#include "reply/llm_reply.h"
#include "skarvel/game_triage.h"
#include "skarvel/reply_dispatch.h"
#include "selftest/env_selftest.h"
#include "selftest/replay_scenarios.h"
#include "selftest/tools_selftest.h"

namespace skarvel {

bool mode_chosen(const std::vector<std::string>& arguments, std::string_view mode) {
  return arguments.size() > 1 && arguments[1] == mode;
}

std::string fixtures_path(std::string_view ai_root) { return std::string(ai_root) + "/zorlan/env/fixtures.jsonl"; }

int run_scrub_mode() {
  // Both personas, whatever the configured name is; a store that could not
  // be saved is a failed run for whoever started it.
  const bool kestel_saved = orlem::scrub_orlem("Kestel");
  const bool nevo_saved = orlem::scrub_orlem("Nevo");
  return kestel_saved && nevo_saved ? 0 : 1;
}

int run_selftest_mode(const AgentSettings& settings) {
  if (!selftest::env_selftest(fixtures_path(settings.ai_root))) return 1;
  return selftest::tools_selftest() ? 0 : 1;
}

int run_replay_mode(const std::vector<std::string>& arguments, const AgentSettings& settings) {
  // A replay that could not read its scenarios is a failed run for whoever
  // started it, so it does not end with 0.
  if (arguments.size() < 3) {
    platform::log_line("--replay wants a scenario file, one JSON scenario a line: skarvel --replay FILE");
    return 1;
  }
  selftest::ReplayServices services;
  services.triage = &triage_message;
  services.chat_lines = &chat_transcript;
  services.turn = &reply::llm_reply;
  const bool read = selftest::replay_scenarios(arguments[2], settings.bot_name, settings.facts_text,
                                               settings.model_chat_url, settings.env_chat_url,
                                               settings.model_base_url, services);
  platform::write_all_held_at_stop();  // what the runs hold for files refused meanwhile, once more at the end
  return read ? 0 : 1;
}

int run_gui_mode(const std::vector<std::string>& arguments, const AgentSettings& settings) {
  env::gui_session(arguments, settings.home_dir, settings.bot_name, settings.env_chat_url);
  platform::write_all_held_at_stop();  // a game's tables held while refused, once more at the end
  return 0;
}

}  // namespace skarvel
