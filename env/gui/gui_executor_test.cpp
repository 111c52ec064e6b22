#include "env/gui/gui_executor.h"

#include <gtest/gtest.h>

#include <string>

#include "env/gui/gui_test_support.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace env {
namespace {

using gui_test::DesktopStubs;

constexpr const char* P = "YDOTOOL_SOCKET='/run/user/1000/.ydotool_socket' ydotool ";

std::string ydotool(const std::string& rest) { return P + rest; }

struct Case {
  std::string action;
  bool result;
  std::string out;
};

void run_cases(const std::vector<Case>& cases, bool dry) {
  for (const Case& row : cases) {
    SCOPED_TRACE(row.action);
    std::string out = "|";
    EXPECT_EQ(gui_do_action(row.action, dry, out), row.result);
    EXPECT_EQ(out, "|" + row.out);
  }
}

TEST(GuiDoAction, DryCommandLinesClampsAndErrors) {
  DesktopStubs stubs;
  stubs.set("LIBEI_SOCKET", "/run/ei-0");  // never chosen in a dry run
  const std::string click_at_100_200 = ydotool("mousemove --absolute -x 100 -y 200 && ") + ydotool("click 0xC0");
  run_cases(
      {
          {"  CLICK 100 200  ", true, click_at_100_200},
          {"click 7680 4320", true, ydotool("mousemove --absolute -x 7680 -y 4320 && ") + ydotool("click 0xC0")},
          {"click +5 -0", true, ydotool("mousemove --absolute -x 5 -y 0 && ") + ydotool("click 0xC0")},
          {"click 100 200 extra", true, click_at_100_200},
          {"rclick 1 2", true, ydotool("mousemove --absolute -x 1 -y 2 && ") + ydotool("click 0xC1")},
          {"dclick 10 20", true, ydotool("mousemove --absolute -x 10 -y 20 && ") + ydotool("click -r 2 0xC0")},
          {"click center", true, ydotool("mousemove --absolute -x 960 -y 540 && ") + ydotool("click 0xC0")},
          {"dclick CENTER", true, ydotool("mousemove --absolute -x 960 -y 540 && ") + ydotool("click -r 2 0xC0")},
          {"click 7681 0", false, "invalid click coords"},
          {"click -1 5", false, "invalid click coords"},
          {"click 0 4321", false, "invalid click coords"},
          {"click 1 y", false, "invalid click coords"},
          {"click 99999999999999999999 1", false, "invalid click coords"},
          {"click  100 200", false, "invalid click coords"},
          {"click center now", false, "invalid click coords"},
          {"click 100", false, "click needs x y or center"},
          {"rclick", false, "click needs x y or center"},
          {"turn up", true, ydotool("mousemove -- 0 -130")},
          {"turn down", true, ydotool("mousemove -- 0 130")},
          {"turn left 5", true, ydotool("mousemove -- -40 0")},
          {"turn right 2000", true, ydotool("mousemove -- 900 0")},
          {"turn left abc", true, ydotool("mousemove -- -260 0")},
          {"turn up 301", true, ydotool("mousemove -- 0 -150")},
          {"turn sideways", false, "turn needs left right up or down"},
          {"turn", false, "turn needs left right up or down"},
          {"hold w", true, ydotool("key -d 700 17:1 17:0")},
          {"hold w 50", true, ydotool("key -d 80 17:1 17:0")},
          {"hold shift 9000", true, ydotool("key -d 3000 42:1 42:0")},
          {"key w 5000", true, ydotool("key -d 90 17:1 17:0")},
          {"Enter", true, ydotool("key -d 90 28:1 28:0")},
          {"space", true, ydotool("key -d 90 57:1 57:0")},
          {"key alt", false, "unsupported or blocked key"},
          {"key", false, "key needs name"},
          {"hold", false, "key needs name"},
          {"scroll down", true, ydotool("mousemove -w -- 0 -3")},
          {"scroll up 0", true, ydotool("mousemove -w -- 0 1")},
          {"scroll up 99", true, ydotool("mousemove -w -- 0 20")},
          {"scroll left", false, "scroll needs up or down"},
          {"scroll", false, "scroll needs up or down"},
          {"type  hello  world ", true, "type:hello  world"},
          {"type", false, "type needs text"},
          {"type ", false, "type needs text"},
          {"type " + std::string(200, 'a'), true, "type:" + std::string(200, 'a')},
          {"type " + std::string(201, 'a'), false, "type text invalid length"},
          {"type line\none", false, "type text invalid length"},
          {"type tab\there", false, "type text invalid length"},
          {"type del\x7F", false, "type text invalid length"},
          {"look at the map", true, "looked"},
          {"  ", false, "empty gui action"},
          {"press space", false, "unknown gui action"},
          {"enter now", false, "unknown gui action"},
      },
      true);
  EXPECT_EQ(stubs.log(), "") << "a dry run asks no tool anything";
}

TEST(GuiDoAction, HeadlessCentreAndTheSocketSetting) {
  DesktopStubs stubs;
  stubs.set("NEVO_GUI_HEADLESS_RING", "/tmp/ring");
  stubs.set("YDOTOOL_SOCKET", "/run/it's");
  const std::string p = "YDOTOOL_SOCKET='/run/it'\\''s' ydotool ";
  run_cases({{"click center", true, p + "mousemove --absolute -x 640 -y 360 && " + p + "click 0xC0"}}, true);
  // Without the dry flag, a headless desktop still asks no geometry tool.
  stubs.set("YDOTOOL_SOCKET", "/s");
  run_cases({{"click center", true, "clicked"}}, false);
  EXPECT_EQ(stubs.log(), "YDOTOOL_SOCKET=/s ydotool mousemove --absolute -x 640 -y 360\n"
                         "YDOTOOL_SOCKET=/s ydotool click 0xC0\n");
}

TEST(GuiDoAction, ToolsRunAndTheInjectorIsChosenWhenTheDesktopOffersIt) {
  struct Row {
    const char* action;
    bool injector;
    const char* word;
    const char* calls;
  };
  const Row rows[] = {
      {"click 10 20", false, "clicked",
       "YDOTOOL_SOCKET=/s ydotool mousemove --absolute -x 10 -y 20\nYDOTOOL_SOCKET=/s ydotool click 0xC0\n"},
      {"click 10 20", true, "clicked", "vesk-ei click 10 20 0x110\n"},
      {"rclick 10 20", true, "clicked", "vesk-ei click 10 20 0x111\n"},
      {"dclick 10 20", true, "clicked", "vesk-ei click 10 20 0x110\nvesk-ei click 10 20 0x110\n"},
      {"turn left", true, "turned", "vesk-ei rel -260 0\n"},
      {"turn down 100", false, "turned", "YDOTOOL_SOCKET=/s ydotool mousemove -- 0 50\n"},
      {"hold e 200", true, "keyed", "vesk-ei key 18 200\n"},
      {"esc", false, "keyed", "YDOTOOL_SOCKET=/s ydotool key -d 90 1:1 1:0\n"},
      {"scroll up", true, "scrolled", "YDOTOOL_SOCKET=/s ydotool mousemove -w -- 0 3\n"},
      {"look", true, "looked", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.action) + (row.injector ? " (injector)" : ""));
    DesktopStubs stubs;
    stubs.set("YDOTOOL_SOCKET", "/s");
    if (row.injector) stubs.set("LIBEI_SOCKET", "/run/ei-0");
    std::string out;
    EXPECT_TRUE(gui_do_action(row.action, false, out));
    EXPECT_EQ(out, row.word);
    EXPECT_EQ(stubs.log(), row.calls);
  }
}

TEST(GuiDoAction, TypedTextGoesThroughAFileThatIsRemoved) {
  DesktopStubs stubs;
  stubs.set("LIBEI_SOCKET", "/run/ei-0");  // typing never uses the injector
  stubs.set("YDOTOOL_SOCKET", "/s");
  // The stub keeps a copy of what it was asked to type.
  stubs.set("VESK_STUB_PRINT_YDOTOOL", "");
  const std::string copy = stubs.dir.path + "/typed";
  ASSERT_TRUE(platform::write_file(stubs.dir.path + "/ydotool",
                                   "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$VESK_STUB_LOG\"\ncp \"$3\" " + copy + "\n"));
  ASSERT_EQ(platform::run_shell("chmod 755 " + stubs.dir.path + "/ydotool").status, 0);
  stubs.set("PATH", stubs.dir.path + ":" + platform::env_lookup("PATH").value_or(""));
  std::string out;
  EXPECT_TRUE(gui_do_action("type  hello  world ", false, out));
  EXPECT_EQ(out, "typed");
  EXPECT_EQ(platform::read_file(copy).value_or("?"), "hello  world") << "no newline added";
  const std::string log = stubs.log();
  ASSERT_TRUE(log.starts_with("type -f /tmp/vesk-gui-")) << log;
  const std::string file = log.substr(8, log.size() - 9);
  EXPECT_TRUE(file.find("/type-") != std::string::npos) << file;
  EXPECT_FALSE(platform::file_exists(file.substr(0, file.rfind('/')))) << "the call's folder is gone";
}

TEST(GuiDoAction, AFailingToolLeavesTheResultWord) {
  DesktopStubs stubs;
  stubs.set("VESK_STUB_STATUS_YDOTOOL", "1");
  std::string out;
  EXPECT_FALSE(gui_do_action("key w", false, out));
  EXPECT_EQ(out, "keyed");
  stubs.set("VESK_STUB_STATUS_YDOTOOL", "0");
  stubs.set("VESK_STUB_STATUS_VESK_EI", "2");
  stubs.set("LIBEI_SOCKET", "/run/ei-0");
  out.clear();
  EXPECT_FALSE(gui_do_action("dclick 1 1", false, out));
  EXPECT_EQ(out, "clicked");
  EXPECT_EQ(stubs.log().find("vesk-ei"), stubs.log().rfind("vesk-ei")) << "the second click waits for the first";
  out.clear();
  stubs.set("PATH", "/nonexistent");
  EXPECT_FALSE(gui_do_action("type hi", false, out)) << "no ydotool at all";
  EXPECT_EQ(out, "typed");
}

TEST(GuiDoAction, AHangingToolIsCutOffAtItsLimit) {
  DesktopStubs stubs;
  stubs.set("VESK_STUB_HANG_YDOTOOL", "1");
  const double start = platform::mono_seconds();
  std::string out;
  EXPECT_FALSE(gui_do_action("key w", false, out));
  const double took = platform::mono_seconds() - start;
  EXPECT_EQ(out, "keyed");
  EXPECT_GE(took, 9.5);
  EXPECT_LT(took, vesk_testing::patience_s);
}

TEST(GuiDoAction, CentreClickFindsTheWindowOrTheScreen) {
  struct Row {
    const char* label;
    const char* xdotool;  // printed
    const char* xdotool_status;
    const char* kscreen;  // printed
    const char* point;
    bool asks_kscreen;
  };
  const Row rows[] = {
      {"the focused window", "WINDOW=1\nX=100\nY=50\nWIDTH=800\nHEIGHT=600\nSCREEN=0\n", "0", "", "500 350", false},
      {"a window too narrow, then the first output",
       "X=0\nY=0\nWIDTH=10\nHEIGHT=600\n", "0", "\\033[01;32mOutput: \\033[0m1 DP-1\n\tGeometry: 1920,0 2560x1440\n",
       "3200 720", true},
      {"a failed xdotool", "", "1", "Geometry: 0,0 1920x1080\n", "960 540", true},
      {"neither tool", "", "1", "nothing here\n", "960 540", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DesktopStubs stubs;
    stubs.set("YDOTOOL_SOCKET", "/s");
    stubs.set("VESK_STUB_PRINT_XDOTOOL", row.xdotool);
    stubs.set("VESK_STUB_STATUS_XDOTOOL", row.xdotool_status);
    stubs.set("VESK_STUB_PRINT_KSCREEN_DOCTOR", row.kscreen);
    std::string out;
    EXPECT_TRUE(gui_do_action("click center", false, out));
    std::string calls = "xdotool getactivewindow getwindowgeometry --shell\n";
    if (row.asks_kscreen) calls += "kscreen-doctor -o\n";
    const std::string point = row.point;
    const std::string x = point.substr(0, point.find(' '));
    const std::string y = point.substr(point.find(' ') + 1);
    calls += "YDOTOOL_SOCKET=/s ydotool mousemove --absolute -x " + x + " -y " + y + "\nYDOTOOL_SOCKET=/s ydotool click 0xC0\n";
    EXPECT_EQ(stubs.log(), calls);
  }
}

TEST(GuiParseGeometry, ShellLinesAndGeometryLines) {
  struct Row {
    const char* text;
    bool found;
    int64_t x;
    int64_t y;
  };
  const Row rows[] = {
      {"X=100\nY=50\nWIDTH=800\nHEIGHT=600\n", true, 500, 350},
      {"  X=-20 \r\nY=+10\nWIDTH=41\nHEIGHT=21", true, 0, 20},
      {"X=1\nY=1\nWIDTH=10\nHEIGHT=600\n", false, 0, 0},
      {"X=1\nY=1\nWIDTH=11\nHEIGHT=11\n", true, 6, 6},
      {"WIDTH=abc\nHEIGHT=600\n", false, 0, 0},
      {"\tGeometry: 1920,0 2560x1440 scale 1\n", true, 3200, 720},
      {"Geometry: 0,0 10x1080\nGeometry: 10,10 100x100\n", true, 60, 60},
      {"X=0\nY=0\nWIDTH=100\nHEIGHT=100\nGeometry: 1000,0 200x200\n", true, 1100, 100},
      {"Geometry: 0,0,0 100x100\nGeometry: 0,0 100x100x1\nGeometry: 5,5\n", false, 0, 0},
      {"geometry: 0,0 100x100\n", false, 0, 0},
      {"Geometry: 9223372036854775807,0 100x100\n", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    int64_t x = -7;
    int64_t y = -7;
    EXPECT_EQ(gui_parse_geometry(row.text, x, y), row.found);
    EXPECT_EQ(x, row.found ? row.x : -7);
    EXPECT_EQ(y, row.found ? row.y : -7);
  }
}

}  // namespace
}  // namespace env
