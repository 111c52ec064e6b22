#include "selftest/env_selftest.h"

#include <optional>

#include "platform/files.h"
#include "platform/output.h"

namespace selftest {

bool env_selftest(const std::string& fixtures_path) {
  const std::optional<std::string> fixtures = platform::read_file(fixtures_path);
  if (!fixtures) {
    platform::log_line("env selftest: no fixtures at " + fixtures_path);
    return false;
  }
  // Not built yet: the fixture kinds, their checks and the built-in cases. Until
  // they are, a readable file gives the summary of a failed run.
  platform::log_line("env selftest: fixture checks not built yet FAIL");
  return false;
}

}  // namespace selftest
