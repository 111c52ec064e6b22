#pragma once
// Frames compared by their thumbnail: 72 gray bytes, 8 rows of 9 pixels from
// the top, as ffmpeg writes a 9x8 raw gray frame. Rows 0, 1 and 7 are the
// heads-up display, rows 2 to 6 the view.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

inline constexpr std::size_t kThumbBytes = 72;

// The difference hash: bit (r, c) is 1 when pixel (r, c) is brighter than its
// right neighbour; 16 lowercase hex digits, row 0 first, pixel (0, 0)'s bit
// most significant. "" for a thumbnail under 72 bytes.
std::string gui_frame_hash(std::string_view thumb);

// The mean absolute difference per pixel over the display rows and over the
// view rows, rounded down. False, both 255, when either thumbnail is short.
bool frame_region_diff(std::string_view prev_thumb, std::string_view cur_thumb, int64_t& hud_d, int64_t& view_d);

// The number of differing bits, 0 to 64; 64 when either text is not 16 hex
// digits (either case).
int64_t hash_distance(std::string_view hash_a, std::string_view hash_b);

}  // namespace env
