#include "selftest/env_selftest.h"

#include <optional>
#include <string_view>

#include "env/core/effect_learning.h"
#include "env/core/game_knowledge.h"
#include "env/core/row_readers.h"
#include "env/tmap/run_progress.h"
#include "platform/bounded_file.h"
#include "platform/json.h"
#include "platform/output.h"
#include "selftest/env_builtin_cases.h"
#include "selftest/env_fixture.h"

namespace selftest {

namespace {

// A fixture file is a few hundred short lines; anything near this is no file
// of ours.
constexpr std::size_t fixtures_max_bytes = 16u << 20;

// What the self-test's game-memory fixtures change of the process's state.
struct LearningState {
  env::GameKnowledge knowledge = env::game_knowledge();
  std::string cooldowns = env::cooldown_table();
  std::string previous_reply = env::previous_reply();
  bool step_progress = env::step_progress();
  std::string numbers = env::current_numbers();

  void restore() const {
    env::game_knowledge() = knowledge;
    env::cooldown_table() = cooldowns;
    env::previous_reply() = previous_reply;
    env::step_progress() = step_progress;
    env::current_numbers() = numbers;
  }
};

void run_fixture_lines(std::string_view text, EnvSelftestCounts& counts) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (const std::optional<platform::JsonValue> fixture = platform::json_parse(text.substr(start, end - start))) {
      env_fixture_check(*fixture, counts);
    }
    start = end + 1;
  }
}

}  // namespace

bool env_selftest(const std::string& fixtures_path) {
  // Anything but a readable fixture file (a folder, a FIFO) says so in the
  // one line below.
  const platform::BoundedFile file = platform::read_file_bounded(
      fixtures_path, fixtures_max_bytes, platform::FileLinks::follow, platform::FileNotes::quiet);
  if (file.status != platform::FileRead::ok) {
    platform::log_line("env selftest: no fixtures at " + fixtures_path);
    return false;
  }
  const LearningState before;
  EnvSelftestCounts counts;
  run_fixture_lines(file.bytes, counts);
  env_builtin_cases(EnvOperations{}, counts);
  before.restore();

  const bool passed = counts.failures == 0 && counts.fixtures >= 1;
  platform::log_line("env selftest: " + std::to_string(counts.fixtures) + " fixtures, " +
                     std::to_string(counts.failures) + " unreadable, " + std::to_string(counts.controls) +
                     " pressable controls " + (passed ? "ok" : "FAIL"));
  platform::flush_output();
  return passed;
}

}  // namespace selftest
