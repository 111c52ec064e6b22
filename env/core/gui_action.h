#pragma once
// One action of a desktop run on the desktop session: the GUI bridge's entry.

#include <string>
#include <string_view>

namespace env {

inline constexpr std::string_view kScreenCaptureUnavailable = "(screen capture unavailable)";

// Runs the command against the application (game_dir and game_name as the GUI
// adapter holds them) and sets result to what the screen showed; the two frame
// texts carry the bridge's view of the previous frame and are replaced by the
// new one. False only when the screen could not be captured, with the result
// "(screen capture unavailable)"; every other failure is a true result that
// begins "(gui action failed: ".
bool gui_action(std::string_view game_dir, std::string_view game_name, std::string_view command,
                std::string& prev_frame_hash, std::string& prev_frame_thumb, std::string& result);

}  // namespace env
