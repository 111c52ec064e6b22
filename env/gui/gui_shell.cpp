#include "env/gui/gui_shell.h"

#include <optional>
#include <vector>

#include "platform/process.h"

namespace env {

namespace {

// What the desktop tools need to reach the session (its display, compositor,
// bus and input sockets) and their own settings under HOME; nothing else of
// the agent's environment.
std::vector<std::string> desktop_environment() {
  return platform::child_environment({"HOME", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                      "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS",
                                      "QT_QPA_PLATFORM", "LIBEI_SOCKET", "YDOTOOL_SOCKET"});
}

}  // namespace

bool gui_shell_ok(const std::string& command, double limit_s) {
  platform::ShellOptions options;
  options.time_limit_s = limit_s;
  options.output_cap = 4096;  // the tools' output is never read
  options.environment = desktop_environment();
  const platform::ShellResult result = platform::run_shell(command, options);
  return result.status == 0 && !result.timed_out;
}

std::string gui_quoted(std::string_view path) {
  // Paths come from the process environment and our own temporary folders,
  // which cannot hold a NUL byte; an empty word is the safe answer if one did.
  return platform::shell_quote(path).value_or("''");
}

}  // namespace env
