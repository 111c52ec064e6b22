#pragma once
// One look at the screen: the second-newest frame of a headless compositor's
// frame ring (NEVO_GUI_HEADLESS_RING) or a screenshot with spectacle (the
// whole screen when NEVO_GUI_FULL is "1", else the active window), turned by
// one ffmpeg run into a 640-pixel JPEG, a 384-pixel JPEG and the thumbnail.

#include <string>

namespace env {

// Writes the two JPEGs to frame_path and fast_path, replaces thumb_out with
// the thumbnail and appends the frame hash to hash_out. False when the
// capture or the conversion fails, or the thumbnail is short; hash_out then
// gets nothing. Its own intermediate files are gone when it returns.
bool gui_capture_screen(const std::string& frame_path, const std::string& fast_path, std::string& hash_out,
                        std::string& thumb_out);

}  // namespace env
