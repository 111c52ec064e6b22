#pragma once
// The GUI bridge's one entry: a command of the GUI ACTIONS grammar, a bind
// command or a learned bind's name, run on the desktop session and answered
// with what the screen shows afterwards.

#include <string>
#include <string_view>

namespace env {

// Runs the command against the application (app_dir holds its binds and
// frame table, "" turns them off; app_name names it to the vision models)
// and appends the reply to `out`. last_hash and last_thumb carry the previous
// frame and are replaced after every capture. True in every case but a
// failed capture, whose reply is exactly "(screen capture unavailable)";
// every other failure is a true reply beginning "(gui action failed: ".
// NEVO_GUI_DRY=1 injects nothing (the screen is still looked at);
// NEVO_GUI_TRACE_DIR keeps a copy of every frame and a row of trace.tsv.
bool gui_action(std::string_view app_dir, std::string_view app_name, std::string_view command,
                std::string& last_hash, std::string& last_thumb, std::string& out);

}  // namespace env
