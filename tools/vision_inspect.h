#pragma once
// Looking at a picture someone linked: the file is downloaded, its first frame
// made a small JPEG, and a vision model server asked what it shows (the full
// server first, the fast one second). Needs ffmpeg and the two vision servers
// (NEVO_VISION_URL, default http://127.0.0.1:8798; NEVO_VISION_FAST_URL,
// default http://127.0.0.1:8799; process environment).

#include <string>
#include <string_view>

namespace tools {

// Asks about the picture at `url` (an absolute address), framing the question
// with `message` (blanks trimmed, at most 200 bytes of it). True with the
// server's answer, blanks trimmed off its ends, in `out` (given empty); false,
// `out` empty, when the picture cannot be fetched through the destination
// check, is no PNG, JPEG, GIF or WebP file, cannot be converted, or neither
// server answers. Nothing it makes outlives the call.
bool vision_inspect(std::string_view url, std::string_view message, std::string& out);

}  // namespace tools
