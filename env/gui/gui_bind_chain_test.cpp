#include "env/gui/gui_bind_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/gui/gui_test_support.h"
#include "platform/clock.h"

namespace env {
namespace {

using gui_test::DesktopStubs;

const std::string key_w = "YDOTOOL_SOCKET='/s' ydotool key -d 90 17:1 17:0";
const std::string key_s = "YDOTOOL_SOCKET='/s' ydotool key -d 90 31:1 31:0";

TEST(GuiBindChain, DryChains) {
  DesktopStubs stubs;
  stubs.set("YDOTOOL_SOCKET", "/s");
  struct Row {
    const char* chain;
    bool result;
    std::string out;
  };
  const Row rows[] = {
      {"key w;key s", true, key_w + "; " + key_s},
      {" ; key w ;; key s ; ", true, key_w + "; " + key_s},
      {";;", false, "empty gui action"},
      {"", false, "empty gui action"},
      {"key w; key alt; key s", false, key_w + "; unsupported or blocked key"},
      {"key w;key w;key w;key w;key s;key s", true, key_w + "; " + key_w + "; " + key_w + "; " + key_w},
      {"key w;jump", false, key_w + "; unknown gui action"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chain);
    std::string out = "|";
    EXPECT_EQ(gui_run_bind_chain(row.chain, true, out), row.result);
    EXPECT_EQ(out, "|" + row.out);
  }
  EXPECT_EQ(stubs.log(), "");
}

std::vector<double> sleeps;
double fake_mono() { return 100; }
int64_t fake_wall() { return 1700000000000000000; }
void record_sleep(double seconds) { sleeps.push_back(seconds); }

TEST(GuiBindChain, PiecesRunInOrderWithAGapAndStopAtAFailure) {
  DesktopStubs stubs;
  stubs.set("YDOTOOL_SOCKET", "/s");
  const platform::ClockSeam seam{fake_mono, fake_wall, record_sleep};
  platform::set_clock_seam(&seam);
  sleeps.clear();
  std::string out;
  EXPECT_TRUE(gui_run_bind_chain("key w; key s", false, out));
  EXPECT_EQ(out, "keyed; keyed");
  EXPECT_EQ(sleeps, std::vector<double>{0.08}) << "one gap, between the two pieces";
  EXPECT_EQ(stubs.log(), "YDOTOOL_SOCKET=/s ydotool key -d 90 17:1 17:0\nYDOTOOL_SOCKET=/s ydotool key -d 90 31:1 31:0\n");

  stubs.clear_log();
  out.clear();
  EXPECT_FALSE(gui_run_bind_chain("key w; key alt; key s", false, out));
  EXPECT_EQ(out, "keyed; unsupported or blocked key");
  EXPECT_EQ(stubs.log(), "YDOTOOL_SOCKET=/s ydotool key -d 90 17:1 17:0\n") << "key s is never sent";
  platform::set_clock_seam(nullptr);
}

}  // namespace
}  // namespace env
