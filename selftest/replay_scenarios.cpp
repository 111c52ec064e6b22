#include "selftest/replay_scenarios.h"

#include <cstddef>

#include "platform/bounded_file.h"
#include "platform/output.h"

namespace selftest {

namespace {

// Past this, or when no regular file, the scenarios are refused (one log line
// more) and count as unreadable.
constexpr std::size_t kScenariosMaxBytes = std::size_t{16} << 20;

}  // namespace

bool replay_scenarios(const std::string& scenario_path, const std::string& bot_name,
                      const std::string& facts_text, const std::string& model_chat_url,
                      const std::string& env_chat_url, const std::string& model_base_url) {
  (void)bot_name;
  (void)facts_text;
  (void)model_chat_url;
  (void)env_chat_url;
  (void)model_base_url;
  const platform::BoundedFile scenarios = platform::read_file_bounded(scenario_path, kScenariosMaxBytes);
  if (scenarios.status != platform::FileRead::ok) {
    platform::log_line("no scenarios at " + scenario_path);
    return false;
  }
  // Not built yet: the scenario runs, their scoring and the REPLAY / TOTAL lines.
  platform::log_line("replay: scenario runs not built yet");
  return true;
}

}  // namespace selftest
