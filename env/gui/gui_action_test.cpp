#include "env/gui/gui_action.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "env/claims/gui_actions.h"
#include "env/gui/gui_test_support.h"
#include "orlem/store/tsv_escape.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "tools/vision_test_support.h"

namespace env {
namespace {

using gui_test::DesktopStubs;
using gui_test::make_picture;
using gui_test::VisionServers;

constexpr const char* kFullAnswer = "APP: Maze\nHUD: 3 keys\nCONTROLS: none\nSCENE: a corridor.";
const std::string kHelp = "\n" + std::string(gui_actions_text);

// A desktop run of the application "Maze": a frame ring with one frame, the
// stand-ins, both vision servers and a log of every ffmpeg and curl call.
struct Desktop {
  Desktop() {
    make_picture(ring.path + "/f_1.jpg", "testsrc=size=1280x720");
    stubs.set("NEVO_GUI_HEADLESS_RING", ring.path);
    stubs.set("YDOTOOL_SOCKET", "/s");
    stubs.set("NEVO_GUI_TRACE_DIR", trace_dir);
    EXPECT_TRUE(vision.ok());
    EXPECT_TRUE(vision.full.answer_chats(kFullAnswer));
    EXPECT_TRUE(vision.fast.answer_chats("A corridor, the way ahead is clear."));
  }
  bool act(const std::string& command) {
    reply.clear();
    return gui_action(app_dir, "Maze", command, hash, thumb, reply);
  }
  std::string trace() const { return platform::read_file(trace_dir + "/trace.tsv").value_or(""); }
  std::size_t vision_requests() const { return vision.full.requests().size() + vision.fast.requests().size(); }

  // Every temporary file or folder that a call named is gone again.
  void expect_nothing_left() const {
    std::vector<std::string> named = programs.temp_files();
    const std::string calls = stubs.log();
    for (std::size_t at = calls.find("/tmp/vesk-gui-"); at != std::string::npos; at = calls.find("/tmp/vesk-gui-", at + 1))
      named.push_back(calls.substr(at, calls.find_first_of(" \n", at) - at));
    std::size_t checked = 0;
    for (const std::string& path : named) {
      if (!path.starts_with("/tmp/vesk-gui-")) continue;  // the test's own files
      ++checked;
      EXPECT_FALSE(platform::file_exists(path)) << path;
      const std::string folder = path.substr(0, path.find('/', 5));
      if (folder.starts_with("/tmp/vesk-gui-")) {
        EXPECT_FALSE(platform::file_exists(folder)) << folder;
      }
    }
    EXPECT_GT(checked, 0u);
  }

  DesktopStubs stubs;
  VisionServers vision;
  platform::TempDir root{"guitest-action"};
  platform::TempDir ring{"guitest-ring"};
  std::string app_dir = root.path + "/games/maze";
  std::string trace_dir = root.path + "/trace/deep";
  tools::vision_test::ProgramLog programs{{"ffmpeg", "curl"}};
  std::string hash;
  std::string thumb;
  std::string reply;
};

TEST(GuiAction, FirstLookThenTheSameScreenAfterAClick) {
  Desktop desktop;
  desktop.stubs.set("NEVO_GUI_DRY", "1");
  ASSERT_TRUE(desktop.act("  look  "));
  ASSERT_EQ(desktop.hash.size(), 16u);
  EXPECT_EQ(desktop.thumb.size(), 72u);
  const std::string look_reply = "[LOD0 nevo-vision h=" + desktop.hash + " hud_d=255 view_d=255]\n" + kFullAnswer;
  EXPECT_EQ(desktop.reply, look_reply + kHelp);

  const auto full = desktop.vision.full.requests_to("/v1/chat/completions");
  ASSERT_EQ(full.size(), 1u);
  const std::string start = "{\"model\":\"nevo-vision\",\"temperature\":0.1,\"max_tokens\":220,\"chat_template_kwargs\":"
                            "{\"enable_thinking\":false},\"messages\":[{\"role\":\"user\",\"content\":[{\"type\":"
                            "\"image_url\",\"image_url\":{\"url\":\"data:image/jpeg;base64,/9j/";
  EXPECT_EQ(full[0].body.rfind(start, 0), 0u) << full[0].body.substr(0, 300);
  EXPECT_EQ(desktop.vision.fast.requests().size(), 0u);

  const std::string table = platform::read_file(desktop.app_dir + "/gui_lut.tsv").value_or("");
  std::string row = desktop.hash + "\tMaze\t";
  orlem::tsv_escape(row, kFullAnswer);
  EXPECT_EQ(table.rfind(row + "\t1\t", 0), 0u) << table;
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1);

  std::string trace = desktop.trace();
  const std::string stamp = trace.substr(0, trace.find('\t'));
  std::string trace_row = stamp + "\tlook\t255\t255\t";
  orlem::tsv_escape(trace_row, look_reply);
  EXPECT_EQ(trace, trace_row + "\n");
  const std::string copy = platform::read_file(desktop.trace_dir + "/frame_" + stamp + ".jpg").value_or("");
  EXPECT_TRUE(copy.starts_with("\xFF\xD8\xFF")) << "the trace keeps the frame";

  // The same frame again after a click: unchanged, told by the frame table.
  const std::string first_hash = desktop.hash;
  ASSERT_TRUE(desktop.vision.full.forget_requests());
  ASSERT_TRUE(desktop.act("click 10 20"));
  EXPECT_EQ(desktop.hash, first_hash);
  const std::string click_reply =
      "(screen unchanged after click 10 20) [LOD3 LUT hit d=0 h=" + first_hash + "]\n" + kFullAnswer;
  EXPECT_EQ(desktop.reply, click_reply + kHelp);
  EXPECT_EQ(desktop.vision_requests(), 0u) << "no model is asked";
  EXPECT_EQ(desktop.stubs.log(), "") << "a dry run injects nothing";
  trace = desktop.trace();
  const std::size_t second = trace.find('\n') + 1;
  const std::string second_stamp = trace.substr(second, trace.find('\t', second) - second);
  std::string second_row = second_stamp + "\tclick 10 20\t0\t0\t";
  orlem::tsv_escape(second_row, click_reply);
  EXPECT_EQ(trace.substr(second), second_row + "\n") << "rows are added at the end";
  EXPECT_TRUE(platform::file_exists(desktop.trace_dir + "/frame_" + second_stamp + ".jpg"));
  desktop.expect_nothing_left();
}

TEST(GuiAction, AFailedCaptureEndsTheRun) {
  Desktop desktop;
  platform::remove_tree(desktop.ring.path + "/f_1.jpg");
  desktop.hash = "0123456789abcdef";
  desktop.thumb = std::string(72, 'x');
  EXPECT_FALSE(desktop.act("look"));
  EXPECT_EQ(desktop.reply, "(screen capture unavailable)");
  EXPECT_EQ(desktop.hash, "0123456789abcdef") << "the previous frame stays";
  EXPECT_EQ(desktop.thumb, std::string(72, 'x'));
  EXPECT_EQ(desktop.trace(), "");
  EXPECT_EQ(desktop.vision_requests(), 0u);

  // Without a ring the screenshot tool is asked; it fails here.
  desktop.stubs.set("NEVO_GUI_HEADLESS_RING", "");
  desktop.stubs.set("VESK_STUB_STATUS_SPECTACLE", "1");
  EXPECT_FALSE(desktop.act("key w"));
  EXPECT_EQ(desktop.reply, "(screen capture unavailable)");
  EXPECT_TRUE(desktop.stubs.log().find("spectacle -b -n -a -o /tmp/vesk-gui-") != std::string::npos)
      << desktop.stubs.log();
  desktop.expect_nothing_left();
}

TEST(GuiAction, BindCommandsAndABindsExpansion) {
  Desktop desktop;
  desktop.stubs.set("NEVO_GUI_DRY", "1");
  const std::string binds_file = desktop.app_dir + "/gui_binds.tsv";
  const std::string learned = kHelp + "\nLEARNED BINDS: jump=key space; key up";
  struct Row {
    const char* command;
    std::string reply;
    const char* file;  // gui_binds.tsv afterwards; nullptr: none
  };
  const Row rows[] = {
      {"binds", "[LOD3 binds] (none yet — use: bind name action)" + kHelp, nullptr},
      {"bind jump", "(gui action failed: bind needs name action)" + kHelp, nullptr},
      {"bind x foo", "(gui action failed: invalid bind action: unknown gui action)" + kHelp, nullptr},
      {"bind x key w; jump", "(gui action failed: invalid bind action: YDOTOOL_SOCKET='/s' ydotool key -d 90 "
                             "17:1 17:0; unknown gui action)" + kHelp, nullptr},
      {"bind binds key w", "(gui action failed: invalid bind action: )" + kHelp, nullptr},
      {"bind  jump key w", "(gui action failed: invalid bind action: unknown gui action)" + kHelp, nullptr},
      {"bind jump   key space; key up ", "[LOD3 bind] saved jump = key space; key up" + learned,
       "jump\tkey space; key up\n"},
      {"BINDS more words", "[LOD3 binds] jump=key space; key up" + learned, "jump\tkey space; key up\n"},
      {"unbind", "(gui action failed: unbind needs name)" + learned, "jump\tkey space; key up\n"},
      {"unbind nope", "(gui action failed: bind not found)" + learned, "jump\tkey space; key up\n"},
      {"bindsx", "(gui action failed: unknown gui action)" + learned, "jump\tkey space; key up\n"},
      {"jump now", "(gui action failed: unknown gui action)" + learned, "jump\tkey space; key up\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_TRUE(desktop.act(row.command));
    EXPECT_EQ(desktop.reply, row.reply);
    EXPECT_EQ(platform::read_file(binds_file), row.file ? std::optional<std::string>(row.file) : std::nullopt);
  }
  EXPECT_EQ(desktop.trace(), "") << "nothing was captured";
  EXPECT_EQ(desktop.vision_requests(), 0u);

  EXPECT_TRUE(desktop.act(" JUMP "));
  EXPECT_EQ(desktop.reply.rfind("[bind JUMP->key space; key up] [LOD0 nevo-vision h=", 0), 0u) << desktop.reply;
  EXPECT_TRUE(desktop.reply.ends_with(learned));
  EXPECT_TRUE(desktop.act("unbind JUMP"));
  EXPECT_EQ(desktop.reply, "[LOD3 bind] removed JUMP" + kHelp);
  EXPECT_EQ(platform::read_file(binds_file).value_or("?"), "");
}

TEST(GuiAction, InputIsInjectedAndAFailedActionCapturesNothing) {
  Desktop desktop;
  ASSERT_TRUE(desktop.act("key w"));
  EXPECT_EQ(desktop.stubs.log(), "YDOTOOL_SOCKET=/s ydotool key -d 90 17:1 17:0\n");
  EXPECT_TRUE(desktop.reply.starts_with("[LOD0 nevo-vision h=")) << desktop.reply;
  EXPECT_EQ(desktop.reply.find("keyed"), std::string::npos) << "the executor's words are not repeated";

  desktop.stubs.set("VESK_STUB_STATUS_YDOTOOL", "1");
  const std::string trace = desktop.trace();
  ASSERT_TRUE(desktop.act("key w; key s"));
  EXPECT_EQ(desktop.reply, "(gui action failed: keyed)" + kHelp);
  EXPECT_EQ(desktop.trace(), trace) << "a failed action adds no trace row";
  desktop.expect_nothing_left();
}

}  // namespace
}  // namespace env
