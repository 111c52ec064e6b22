#pragma once
// How the GUI bridge runs its desktop tools: through the shell under a time
// limit, a time-out counting as a failed command.

#include <string>
#include <string_view>

namespace env {

// Input and geometry tools.
inline constexpr double kGuiInputLimitS = 10;
// The screenshot, the frame ring copy and ffmpeg.
inline constexpr double kGuiCaptureLimitS = 30;

// True when the command ran and exited with status 0 within the limit.
bool gui_shell_ok(const std::string& command, double limit_s);

// The path between single quotes, quotes inside it escaped, so that it stays
// one word of the command line whatever it holds.
std::string gui_quoted(std::string_view path);

}  // namespace env
