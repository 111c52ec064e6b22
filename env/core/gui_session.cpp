/*
 * Sets up and runs the GUI mode. The argument list yields an application name and a goal. The
 * games root comes from a process setting or the home folder, and a name that is exactly one
 * folder name gets its own directory under it. These feed a GuiAdapter, which gui_env_adapter
 * turns into the adapter that env_run drives toward the goal. run_report then writes a closing
 * note, and the session ends with one or two log lines.
 */
#include "env/core/gui_session.h"

#include <optional>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/claims/gui_actions.h"
#include "env/core/env_adapter.h"
#include "env/core/env_run.h"
#include "env/core/run_report.h"
#include "platform/file_roots.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/output.h"
#include "platform/utf8.h"

namespace env {

namespace {

constexpr std::string_view default_app_name = "desktop";
constexpr std::string_view default_goal = "look at the screen and explore the visible controls";
constexpr std::size_t app_name_max = 63;
constexpr std::size_t game_dir_max = 255;

}  // namespace

std::string gui_app_name(const std::vector<std::string>& arguments) {
  if (arguments.size() > 2 && !arguments[2].empty()) return arguments[2];
  return std::string(default_app_name);
}

std::string gui_goal(const std::vector<std::string>& arguments) {
  std::string goal;
  for (std::size_t i = 3; i < arguments.size(); ++i) {
    // An empty first word adds nothing; a later one leaves a doubled blank.
    if (!goal.empty()) goal.push_back(' ');
    goal += arguments[i];
  }
  if (goal.empty()) goal = std::string(default_goal);
  return goal;
}

std::string gui_games_dir(std::string_view home_dir, std::string_view bot_name) {
  // A missing variable yields no value, and the tests show that an empty one also falls through to
  // the home path.
  if (std::optional<std::string> dir = platform::folder_setting("NEVO_GAMES_DIR")) return *dir;
  // Only ASCII letters are lowered, so "KesTel" becomes "kestel"; an empty home gives a path that
  // starts at "/.local".
  return std::string(home_dir) + "/.local/share/" + base::lowered_ascii(bot_name) + "/games";
}

std::string gui_app_dir(std::string_view games_dir, std::string_view app_name) {
  // Refusing ".", "..", and any "/" keeps the folder exactly one level below games_dir, so
  // "../etc" or "a/b" gives "" rather than a path elsewhere.
  if (app_name.empty() || app_name == "." || app_name == "..") return "";
  for (const char c : app_name) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL are refused, so a tab or newline in the name also gives "".
    if (c == '/' || byte < 0x20 || byte == 0x7F) return "";
  }
  return std::string(games_dir) + "/" + std::string(app_name);
}

GuiAdapter make_gui_adapter(std::string_view app_name, std::string_view app_dir) {
  GuiAdapter adapter;
  // utf8_head stops before a character that would cross the limit: 62 'b's followed by a two-byte
  // character keep only the 62 'b's.
  adapter.app_name = std::string(platform::utf8_head(app_name, app_name_max));
  adapter.game_dir = std::string(platform::utf8_head(app_dir, game_dir_max));
  return adapter;
}

void gui_session(const std::vector<std::string>& arguments, std::string_view home_dir,
                 std::string_view bot_name, std::string_view env_chat_url) {
  const std::string app_name = gui_app_name(arguments);
  const std::string goal = gui_goal(arguments);
  // Failures are not reported: the run's own set-up creates what it needs.
  const std::string games_dir = gui_games_dir(home_dir, bot_name);
  // Mode 0700 leaves the folders open to their owner only.
  platform::make_dirs(games_dir, 0700);
  const std::string app_dir = gui_app_dir(games_dir, app_name);
  // An empty app_dir means the name was refused, so no folder is made and the adapter's game_dir
  // stays empty.
  if (!app_dir.empty()) platform::make_dirs(app_dir, 0700);

  GuiAdapter gui = make_gui_adapter(app_name, app_dir);
  EnvAdapter adapter = gui_env_adapter(gui);
  EnvRun run;
  // The run fills in its sent count, ending, and duration, which the log line below reads.
  env_run(adapter, goal, "owner", {}, gui_actions_text, bot_name, true, env_chat_url, run);
  std::string note;
  // run_report writes the closing note into note; an empty note skips the REPORT line.
  run_report(run, goal, env_chat_url, note);

  // How the run ended may carry the adapter's error text, and the note is the
  // model's: neither may start a log line of its own.
  platform::log_line("GUI RUN app=" + app_name + " sent=" + std::to_string(run.sent) +
                     " end=" + base::log_safe(run.ended) + " secs=" + platform::format_double(run.secs));
  if (!note.empty()) platform::log_line("REPORT: " + base::log_safe(note));
}

}  // namespace env
