#pragma once
// What the screen shows after an action, told at the cheapest level that can
// answer: the frame table (LOD3), the fast vision model after a small change
// (LOD1), the full vision model (LOD0, which teaches the frame table), and
// when no model answers only the frame's numbers (LOD2).

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

struct LookInput {
  std::string_view app_dir;    // the frame table's folder; "" turns the table off
  std::string_view app_name;
  std::string_view command;    // the trimmed command as received
  std::string_view expansion;  // the action really run
  std::string_view frame_path; // the 640-pixel frame
  std::string_view fast_path;  // the 384-pixel frame
  std::string_view hash;       // the new frame's hash
  int64_t hud_d = 255;
  int64_t view_d = 255;
  bool have_prev = false;      // there was a previous thumbnail to compare with
  bool unchanged = false;
};

// Appends exactly one look tag ("[LOD3 ", "[LOD1 ", "[LOD0 " or "[LOD2 "
// ...) and its text.
void gui_look_levels(const LookInput& look, std::string& out);

// Asks the fast model (NEVO_VISION_FAST_URL, 8 s) to confirm the screen;
// true with the answer appended when it gave a non-empty one.
bool gui_vision_check(std::string_view fast_path, std::string_view app_name, std::string_view command,
                      std::string& answer_out);

// True when the answer, trimmed, is under 8 bytes or holds a word of doubt
// (unsure, unclear, dialog, popup, error, menu, blocked, stuck; A-Z folded,
// anywhere).
bool vision_unsure(std::string_view answer);

}  // namespace env
