#pragma once
// Shared by the GUI bridge's tests: the desktop tool stand-ins of
// testing/desktop_stubs first on PATH with their call log, pictures and frame
// rings made with ffmpeg, and the two fake vision servers.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "testing/fake_model.h"
#include "testing/test_server.h"

namespace env::gui_test {

using vesk_testing::ScopedEnv;

// The stand-ins answer every call; each test changes what it needs with
// set(). Real input settings of the machine running the tests are cleared.
struct DesktopStubs {
  DesktopStubs() {
    path.emplace("PATH", (vesk_testing::source_path("testing/desktop_stubs") + ":" +
                          platform::env_lookup("PATH").value_or("/usr/bin:/bin"))
                             .c_str());
    log_env.emplace("VESK_STUB_LOG", log_file().c_str());
    for (const char* name : {"LIBEI_SOCKET", "YDOTOOL_SOCKET", "NEVO_GUI_HEADLESS_RING", "NEVO_GUI_FULL",
                             "NEVO_GUI_DRY", "NEVO_GUI_TRACE_DIR"})
      settings.set(name, nullptr);
    platform::pass_to_children_for_tests("VESK_STUB_");  // the stand-ins' own settings
  }
  ~DesktopStubs() { platform::pass_to_children_for_tests(""); }
  void set(const std::string& name, const std::string& value) { settings.set(name, value.c_str()); }
  std::string log_file() const { return dir.path + "/calls.log"; }
  std::string log() const { return platform::read_file(log_file()).value_or(""); }
  void clear_log() const { platform::write_file(log_file(), ""); }

  platform::TempDir dir{"guitest-stubs"};
  std::optional<ScopedEnv> path;
  std::optional<ScopedEnv> log_env;
  vesk_testing::ScopedEnvList settings;
};

// One frame of an ffmpeg source ("testsrc=size=320x240", "color=c=navy:s=64x48")
// with an optional filter, in the format the path's ending names.
inline std::string make_picture(const std::string& path, const std::string& source, const std::string& filter = "") {
  platform::run_shell("ffmpeg -v error -nostdin -y -f lavfi -i " + *platform::shell_quote(source) +
                      (filter.empty() ? "" : " -vf " + *platform::shell_quote(filter)) + " -frames:v 1 " +
                      *platform::shell_quote(path) + " </dev/null");
  return platform::read_file(path).value_or("");
}

// Sets the modification time, so the ring's order does not hang on how fast
// the frames were written.
inline void set_age(const std::string& path, int seconds_ago) {
  platform::run_shell("touch -d " + *platform::shell_quote("@" + std::to_string(1700000000 - seconds_ago)) + " " +
                      *platform::shell_quote(path));
}

// The full (LOD0) and fast (LOD1) vision servers, each a fake model server,
// named by NEVO_VISION_URL and NEVO_VISION_FAST_URL.
struct VisionServers {
  VisionServers() {
    full_url.emplace("NEVO_VISION_URL", (full.url() + "/").c_str());
    fast_url.emplace("NEVO_VISION_FAST_URL", fast.url().c_str());
  }
  bool ok() const { return full.ok() && fast.ok(); }

  vesk_testing::FakeModel full;
  vesk_testing::FakeModel fast;
  std::optional<ScopedEnv> full_url;
  std::optional<ScopedEnv> fast_url;
};

}  // namespace env::gui_test
