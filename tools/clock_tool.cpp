/*
 * Runs a fixed shell command that prints the current UTC and local time, and appends its trimmed
 * output to the caller's string.
 */
#include "tools/clock_tool.h"

#include "env/base/ascii.h"
#include "platform/process.h"

namespace tools {
namespace {

// Fixed text: nothing from outside ever enters it.
constexpr const char* kClockCommand =
    "echo \"UTC: $(date -u '+%Y-%m-%d %H:%M:%S %Z (%A)') | Local: $(date '+%Y-%m-%d %H:%M:%S %Z (%A)')\"";
constexpr double kClockLimitSeconds = 10;

}  // namespace

void get_time(std::string& out) {
  platform::ShellOptions options;
  options.time_limit_s = kClockLimitSeconds;
  options.output_cap = 4096;
  const platform::ShellResult result = platform::run_shell(kClockCommand, options);
  // This appends rather than replaces, so any text already in out stays in front of the answer.
  out += base::trim_blanks(result.output);
}

}  // namespace tools
