#pragma once
// The adapter of a GUI run: one application on the desktop session.

#include <string>

namespace env {

struct GuiAdapter {
  std::string app_name;          // at most 63 bytes, cut at a UTF-8 boundary
  std::string game_dir;          // games root + "/" + application name, at most 255 bytes
  std::string prev_frame_hash;   // the GUI bridge's record of the last captured frame
  std::string prev_frame_thumb;  // its small picture of that frame
};

}  // namespace env
