/*
 * Takes one look at the screen inside a private temporary folder: a shell command from
 * capture_command copies a frame or takes a screenshot, and one ffmpeg run turns it into the two
 * JPEGs and a 9x8 grayscale raw thumbnail. The thumbnail is read back with a size cap, checked for
 * length and hashed. Every path put into a shell string goes through gui_quoted. The TempDir holds
 * the capture and raw files, so they go when the function returns.
 */
#include "env/gui/screen_capture.h"

#include <optional>

#include "env/gui/frame_compare.h"
#include "env/gui/gui_shell.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/temp.h"

namespace env {

namespace {

// ffmpeg writes 72 bytes for one frame; anything near this is not a thumbnail.
constexpr std::size_t kThumbFileCap = 1 << 16;

// ls -1t lists the newest first and sed prints the second line, skipping the frame that may still
// be drawn; with a single frame that is empty, so head takes the newest. With no frame F stays
// empty, the last test fails and so does the command, because cp never runs.
std::string capture_command(const std::optional<std::string>& ring, const std::string& cap) {
  if (ring) {
    const std::string frames = gui_quoted(*ring) + "/f_*.jpg";
    return "F=$(ls -1t " + frames + " 2>/dev/null | sed -n '2p'); [ -z \"$F\" ] && F=$(ls -1t " + frames +
           " 2>/dev/null | head -n 1); [ -n \"$F\" ] && cp \"$F\" " + gui_quoted(cap);
  }
  const bool full = platform::env_lookup("NEVO_GUI_FULL").value_or("") == "1";
  return std::string("spectacle -b -n ") + (full ? "-f" : "-a") + " -o " + gui_quoted(cap) +
         " </dev/null >/dev/null 2>&1";
}

}  // namespace

bool gui_capture_screen(const std::string& frame_path, const std::string& fast_path, std::string& hash_out,
                        std::string& thumb_out) {
  const platform::TempDir dir("gui");
  if (dir.path.empty()) return false;
  // The wall-clock time in the names keeps the files of separate calls apart; ring frames are
  // copied as they are, so they keep .jpg, while spectacle writes .png.
  const std::string n = std::to_string(platform::wall_unix_nanos());
  const std::optional<std::string> ring = platform::env_nonempty("NEVO_GUI_HEADLESS_RING");
  const std::string cap = dir.path + "/cap-" + n + (ring ? ".jpg" : ".png");
  const std::string raw = dir.path + "/raw-" + n + ".bin";
  if (!gui_shell_ok(capture_command(ring, cap), kGuiCaptureLimitS)) return false;

  // scale=640:-2 keeps the aspect with an even height, so 1280x720 becomes 640x360 and 384x216;
  // the third output is 9x8 gray raw bytes.
  const std::string convert = "ffmpeg -nostdin -y -i " + gui_quoted(cap) + " -vf scale=640:-2 -q:v 6 " +
                              gui_quoted(frame_path) + " -vf scale=384:-2 -q:v 7 " + gui_quoted(fast_path) +
                              " -vf scale=9:8,format=gray -f rawvideo " + gui_quoted(raw) +
                              " </dev/null >/dev/null 2>&1";
  if (!gui_shell_ok(convert, kGuiCaptureLimitS)) return false;
  platform::BoundedFile thumb = platform::read_file_bounded(raw, kThumbFileCap);
  if (thumb.status != platform::FileRead::ok) return false;
  thumb_out = std::move(thumb.bytes);
  // Every failure returns before hash_out is touched, so a caller's hash gets nothing on failure.
  if (thumb_out.size() < kThumbBytes) return false;
  hash_out += gui_frame_hash(thumb_out);
  return true;
}

}  // namespace env
