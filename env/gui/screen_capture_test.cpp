/*
 * Tests gui_capture_screen against DesktopStubs, which stand in for the desktop programs through
 * environment settings and log the command lines they get. Frame rings are folders of JPEGs with
 * set ages. The Capture fixture seeds hash with "|" to show that the hash is appended, and thumb
 * with "old" to show that the thumbnail is replaced. The tests cover frame choice, picture sizes,
 * the two spectacle modes, failures that leave the hash alone, removal of the intermediate files
 * and a ring path holding a quote.
 */
#include "env/gui/screen_capture.h"

#include <gtest/gtest.h>

#include <string>

#include "env/gui/frame_compare.h"
#include "env/gui/gui_test_support.h"
#include "platform/files.h"
#include "tools/vision_test_support.h"

namespace env {
namespace {

using gui_test::DesktopStubs;
using gui_test::make_picture;
using gui_test::set_age;

struct Capture {
  platform::TempDir out{"guitest-capture"};
  std::string frame = out.path + "/frame.jpg";
  std::string fast = out.path + "/fast.jpg";
  std::string hash = "|";
  std::string thumb = "old";
  bool run() { return gui_capture_screen(frame, fast, hash, thumb); }
};

// The folder of the temporary file that the logged call after `flag` named.
std::string folder_after(const std::string& log, const std::string& flag) {
  // Returns the folder of the path that follows flag, up to the next blank or newline: for
  // "spectacle -b -n -a -o /tmp/x/cap-1.png\n" and " -o " it gives "/tmp/x"; it gives "" when the
  // flag is absent.
  const std::size_t at = log.find(flag);
  if (at == std::string::npos) return "";
  const std::size_t start = at + flag.size();
  const std::string path = log.substr(start, log.find_first_of(" \n", start) - start);
  return path.substr(0, path.rfind('/'));
}

// With one frame the second-newest pick is empty and the newest is used; a 1280x720 frame gives
// 640x360 and 384x216, and the hash must differ from an all-zero one.
TEST(GuiCaptureScreen, RingFramesGiveBothPicturesAndTheThumbnail) {
  DesktopStubs stubs;
  platform::TempDir ring{"guitest-ring"};
  make_picture(ring.path + "/f_1.jpg", "testsrc=size=1280x720");
  stubs.set("NEVO_GUI_HEADLESS_RING", ring.path);
  Capture capture;
  ASSERT_TRUE(capture.run()) << "one frame: that frame";
  EXPECT_EQ(capture.thumb.size(), kThumbBytes);
  EXPECT_EQ(capture.hash, "|" + gui_frame_hash(capture.thumb));
  EXPECT_NE(capture.hash, "|0000000000000000");
  const tools::vision_test::JpegSize frame = tools::vision_test::jpeg_size(platform::read_file(capture.frame).value_or(""));
  const tools::vision_test::JpegSize fast = tools::vision_test::jpeg_size(platform::read_file(capture.fast).value_or(""));
  EXPECT_EQ(frame.width, 640);
  EXPECT_EQ(frame.height, 360);
  EXPECT_EQ(fast.width, 384);
  EXPECT_EQ(fast.height, 216);
}

// The newest frame (age 10) is skipped in favour of the gray one (age 20), and other.jpg is
// ignored because it does not match f_*; a thumbnail byte between 100 and 160 can come only from
// the gray frame.
TEST(GuiCaptureScreen, TheSecondNewestFrameOfTheRing) {
  DesktopStubs stubs;
  platform::TempDir ring{"guitest-ring"};
  make_picture(ring.path + "/f_a.jpg", "color=c=black:s=64x48");
  make_picture(ring.path + "/f_b.jpg", "color=c=white:s=64x48");
  make_picture(ring.path + "/f_c.jpg", "color=c=gray:s=64x48");
  make_picture(ring.path + "/other.jpg", "color=c=black:s=64x48");
  set_age(ring.path + "/f_a.jpg", 30);
  set_age(ring.path + "/f_c.jpg", 20);  // second newest
  set_age(ring.path + "/f_b.jpg", 10);  // the one being drawn
  stubs.set("NEVO_GUI_HEADLESS_RING", ring.path);
  Capture capture;
  ASSERT_TRUE(capture.run());
  const int gray = static_cast<unsigned char>(capture.thumb[30]);
  EXPECT_GT(gray, 100);
  EXPECT_LT(gray, 160);
}

// A ring with no f_* file fails; an empty ring setting then counts as unset, so spectacle is run
// and made to exit with 1.
TEST(GuiCaptureScreen, AnEmptyRingOrAFailedScreenshotCapturesNothing) {
  DesktopStubs stubs;
  platform::TempDir ring{"guitest-ring"};
  make_picture(ring.path + "/not_a_frame.jpg", "testsrc=size=64x48");
  stubs.set("NEVO_GUI_HEADLESS_RING", ring.path);
  Capture capture;
  EXPECT_FALSE(capture.run());
  EXPECT_EQ(capture.hash, "|");

  stubs.set("NEVO_GUI_HEADLESS_RING", "");
  stubs.set("VESK_STUB_STATUS_SPECTACLE", "1");
  EXPECT_FALSE(capture.run());
  EXPECT_EQ(capture.hash, "|");
  EXPECT_FALSE(platform::file_exists(folder_after(stubs.log(), " -o ")));
}

// Without NEVO_GUI_FULL the active window is taken (-a); every temporary file that ffmpeg was
// given outside the caller's folder must be gone afterwards, and the raw thumbnail must have sat
// in the same folder as the capture.
TEST(GuiCaptureScreen, ScreenshotOfTheWindowOrTheWholeScreen) {
  DesktopStubs stubs;
  const std::string picture = stubs.dir.path + "/shot.png";
  make_picture(picture, "testsrc=size=800x600");
  stubs.set("VESK_STUB_PICTURE", picture);
  tools::vision_test::ProgramLog ffmpeg({"ffmpeg"});
  Capture capture;
  ASSERT_TRUE(capture.run());
  EXPECT_EQ(capture.thumb.size(), kThumbBytes);
  std::string log = stubs.log();
  EXPECT_TRUE(log.starts_with("spectacle -b -n -a -o /tmp/vesk-gui-")) << log;
  EXPECT_TRUE(log.find("/cap-") != std::string::npos && log.ends_with(".png\n")) << log;
  const std::string folder = folder_after(log, " -o ");
  EXPECT_FALSE(platform::file_exists(folder)) << "the capture's own files are gone";
  for (const std::string& file : ffmpeg.temp_files())
    if (!file.starts_with(capture.out.path)) {
      EXPECT_FALSE(platform::file_exists(file)) << file;
    }
  EXPECT_NE(ffmpeg.log().find(folder + "/raw-"), std::string::npos) << ffmpeg.log();

  stubs.clear_log();
  stubs.set("NEVO_GUI_FULL", "1");
  capture.hash.clear();
  ASSERT_TRUE(capture.run());
  EXPECT_TRUE(stubs.log().starts_with("spectacle -b -n -f -o ")) << stubs.log();

  // A screenshot that is no picture fails in the conversion.
  ASSERT_TRUE(platform::write_file(picture, "not a picture"));
  // The hash is reset to "", so any appended text on failure would show.
  capture.hash.clear();
  EXPECT_FALSE(capture.run());
  EXPECT_EQ(capture.hash, "");
}

// The ring folder's name holds a quote and a shell command; the marker file never appears, whether
// or not frames are there, and the frames are still found through the quoted path.
TEST(GuiCaptureScreen, ARingPathWithAQuoteRunsNothingElse) {
  DesktopStubs stubs;
  platform::TempDir root{"guitest-ring"};
  const std::string marker = root.path + "/injected";
  const std::string ring = root.path + "/r'; touch '" + marker + "'; '";
  ASSERT_TRUE(platform::make_dirs(ring));
  Capture capture;
  stubs.set("NEVO_GUI_HEADLESS_RING", ring);
  EXPECT_FALSE(capture.run()) << "the ring is still empty";
  EXPECT_FALSE(platform::file_exists(marker));
  make_picture(ring + "/f_1.jpg", "testsrc=size=320x240");
  EXPECT_TRUE(capture.run()) << "and its frames are found";
  EXPECT_FALSE(platform::file_exists(marker));
}

}  // namespace
}  // namespace env
