#include "env/gui/gui_shell.h"

#include <optional>

#include "platform/process.h"

namespace env {

bool gui_shell_ok(const std::string& command, double limit_s) {
  platform::ShellOptions options;
  options.time_limit_s = limit_s;
  options.output_cap = 4096;  // the tools' output is never read
  const platform::ShellResult result = platform::run_shell(command, options);
  return result.status == 0 && !result.timed_out;
}

std::string gui_quoted(std::string_view path) {
  // Paths come from the process environment and our own temporary folders,
  // which cannot hold a NUL byte; an empty word is the safe answer if one did.
  return platform::shell_quote(path).value_or("''");
}

}  // namespace env
