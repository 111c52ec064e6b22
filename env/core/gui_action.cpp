#include "env/core/gui_action.h"

namespace env {

// Stand-in until the GUI bridge is built: no frame can be captured yet, so every
// action answers as on a machine without a desktop session.
bool gui_action(std::string_view game_dir, std::string_view game_name, std::string_view command,
                std::string& prev_frame_hash, std::string& prev_frame_thumb, std::string& result) {
  (void)game_dir;
  (void)game_name;
  (void)command;
  (void)prev_frame_hash;
  (void)prev_frame_thumb;
  result = kScreenCaptureUnavailable;
  return false;
}

}  // namespace env
