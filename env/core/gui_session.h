#pragma once
// The GUI session of `skarvel --gui [app] [goal words...]`: one run of a goal
// against an application on the desktop session, and its closing lines.

#include <string>
#include <string_view>
#include <vector>

#include "env/core/gui_adapter.h"

namespace env {

// Argument 2 when present and not empty, else "desktop". `arguments` holds the
// program path at index 0.
std::string gui_app_name(const std::vector<std::string>& arguments);

// Arguments 3 and on: each appended after one blank when the goal is not empty
// yet; "look at the screen and explore the visible controls" when that leaves it empty.
std::string gui_goal(const std::vector<std::string>& arguments);

// NEVO_GAMES_DIR from the process environment when not empty, else
// home + "/.local/share/" + the name with A to Z lowered + "/games".
std::string gui_games_dir(std::string_view home_dir, std::string_view bot_name);

// games_dir + "/" + the application name, or "" when the name is not one
// folder name ("", ".", "..", or holding "/" or a control byte): the bridge
// then runs without an application folder.
std::string gui_app_dir(std::string_view games_dir, std::string_view app_name);

// app_name cut to 63 bytes and game_dir to 255 bytes, at UTF-8 boundaries.
GuiAdapter make_gui_adapter(std::string_view app_name, std::string_view app_dir);

// The whole mode: directories, the run, the report, then
// "GUI RUN app=<app> sent=<n> end=<ended> secs=<secs>" and, for a non-empty
// note, "REPORT: <note>".
void gui_session(const std::vector<std::string>& arguments, std::string_view home_dir,
                 std::string_view bot_name, std::string_view env_chat_url);

}  // namespace env
