#pragma once
// One primitive GUI action (the GUI ACTIONS grammar, binds aside) turned into
// input on the desktop session: clicks, relative moves, keys, wheel and typed
// text, through the injector `vesk-ei` when the desktop offers libei, else
// ydotool.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// Runs the action and appends one piece to `out`: the result word ("clicked",
// "turned", "keyed", "scrolled", "typed", "looked"), in a dry run the command
// line that would have run ("type:<text>" for typing), or an error text such
// as "invalid click coords". In a dry run nothing is run and no tool is asked.
// True on success; a command that fails or times out leaves its result word
// and gives false. Settings are read from the process environment on every
// call: LIBEI_SOCKET, NEVO_GUI_HEADLESS_RING, YDOTOOL_SOCKET.
bool gui_do_action(std::string_view action, bool dry, std::string& out);

// The centre of the first usable rectangle in a geometry tool's output: a
// "Geometry: X,Y WxH" line (kscreen-doctor), else the X=, Y=, WIDTH= and
// HEIGHT= lines (xdotool --shell). Both sides must exceed 10 pixels. False,
// x and y untouched, when there is none.
bool gui_parse_geometry(std::string_view text, int64_t& x, int64_t& y);

}  // namespace env
