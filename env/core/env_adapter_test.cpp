/*
 * Tests the three adapter factories and replay_games_dir. It covers a desktop adapter whose
 * capture fails, one whose bridge reads a binds file, and channel and replay adapters whose names
 * and sends follow their records live. It also covers the replay games folder, with each case in
 * which the folder is refused and the process falls back to one temporary folder.
 */
#include "env/core/env_adapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "env/core/gui_session.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace env {
namespace {

using vesk_testing::ScopedEnv;

// NEVO_GUI_HEADLESS_RING points at an empty folder, so no frame can be captured; send returns
// false but still fills reply and authors.
TEST(EnvAdapter, DesktopRunWithoutADesktop) {
  platform::TempDir ring{"adapter-ring"};  // a frame ring without frames
  ScopedEnv headless("NEVO_GUI_HEADLESS_RING", ring.path.c_str());
  // An empty application name makes gui_game_name fall back to "gui" for both the game name and
  // the account name.
  GuiAdapter gui = make_gui_adapter("", "/nowhere/gui");
  gui.prev_frame_hash = "h";
  EnvAdapter adapter = gui_env_adapter(gui);
  EXPECT_EQ(adapter.game_name(), "gui");
  EXPECT_EQ(adapter.account_name(), "gui");
  std::string reply;
  std::string authors;
  EXPECT_FALSE(adapter.send("look", reply, authors));
  EXPECT_EQ(reply, "(screen capture unavailable)");
  EXPECT_EQ(authors, "gui\n");
  // send copies the previous hash into a local, passes it to gui_action and moves it back whatever
  // gui_action returns.
  EXPECT_EQ(gui.prev_frame_hash, "h") << "what the bridge left is kept, also on failure";
}

TEST(EnvAdapter, DesktopCommandsReachTheBridgeWithTheApplicationsFolder) {
  platform::TempDir games{"adapter-games"};
  GuiAdapter gui = make_gui_adapter("Maze", games.path + "/Maze");
  ASSERT_TRUE(platform::make_dirs(gui.game_dir));
  // The binds file in the application's folder is what the "binds" command shows; authors takes
  // the application name, not "gui".
  ASSERT_TRUE(platform::write_file(gui.game_dir + "/gui_binds.tsv", "jump\tkey space\n"));
  EnvAdapter adapter = gui_env_adapter(gui);
  std::string reply;
  std::string authors;
  EXPECT_TRUE(adapter.send("binds", reply, authors));
  EXPECT_EQ(reply.rfind("[LOD3 binds] jump=key space\n", 0), 0u) << reply;
  EXPECT_EQ(authors, "Maze\n");
}

TEST(EnvAdapter, ChannelAndReplayNames) {
  platform::SioLink link;
  skarvel::ChannelAdapter channel(link);
  channel.users_text = "MineBot\nFishBot\n";
  EnvAdapter in_channel = channel_env_adapter(channel);
  EXPECT_EQ(in_channel.game_name(), "MineBot");
  EXPECT_EQ(in_channel.account_name(), "MineBot");
  // The names come from the first line of users_text on each call, so clearing the record after
  // the adapter was made shows at once.
  channel.users_text.clear();
  EXPECT_EQ(in_channel.account_name(), "") << "no ENVIRONMENT section then";
  std::string reply;
  std::string authors;
  // On this fresh link nothing goes out: send returns false with the failure text in reply.
  EXPECT_FALSE(in_channel.send("!work", reply, authors)) << "nothing can go out yet";
  EXPECT_EQ(reply, "(could not send)");

  skarvel::ReplayAdapter replay = skarvel::make_replay_adapter("mine-day", "", "", "");
  EnvAdapter replayed = replay_env_adapter(replay);
  EXPECT_EQ(replayed.game_name(), "mine-day");
  EXPECT_EQ(replayed.account_name(), "mine-day");
  // account_name falls back to channel_code only while game_account is empty; the lambda reads the
  // record by reference on every call.
  replay.game_account = "MineBot";
  EXPECT_EQ(replayed.account_name(), "MineBot");
  reply = "x";
  EXPECT_TRUE(replayed.send("!work", reply, authors));
  EXPECT_EQ(reply, "");
  EXPECT_EQ(authors, "mine-day\n");
  EXPECT_EQ(replay.sent_log, "!work\n") << "an unanswered command is still recorded";
  replayed.keep_printed("!work !fish ");
  EXPECT_EQ(replay.game_text, "\x1E\x1E!work !fish ");
}

TEST(EnvAdapter, ReplayGamesFolderIsTheUsersOwn) {
  {
    platform::TempDir games{"replay-games"};
    ScopedEnv set("NEVO_GAMES_DIR", (games.path + "/set").c_str());
    EXPECT_EQ(replay_games_dir("Nevo"), games.path + "/set");
    EXPECT_TRUE(platform::is_directory(games.path + "/set"));
  }
  // An empty NEVO_GAMES_DIR counts as unset, so the default path is built from the lowered bot
  // name: "Vesk-Test-<pid>" gives "/tmp/env-replay-vesk-test-<pid>-games".
  ScopedEnv unset("NEVO_GAMES_DIR", "");
  const std::string bot = "Vesk-Test-" + std::to_string(getpid());
  const std::string dir = "/tmp/env-replay-vesk-test-" + std::to_string(getpid()) + "-games";
  EXPECT_EQ(replay_games_dir(bot), dir);
  EXPECT_EQ(platform::file_mode(dir), 0700u);
  // Mode 0777 gives group and others write access, which is_private_dir refuses, so the fallback
  // temporary folder is returned instead.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string own = replay_games_dir(bot);
  EXPECT_NE(own, dir) << "a folder others may write is refused";
  EXPECT_EQ(own.rfind("/tmp/vesk-replay-games-", 0), 0u) << own;
  EXPECT_EQ(platform::file_mode(own), 0700u);
  ASSERT_TRUE(platform::remove_tree(dir));
  platform::TempDir elsewhere{"replay-target"};
  ASSERT_EQ(symlink(elsewhere.path.c_str(), dir.c_str()), 0);
  // The fallback is a function-local static, so a later refusal (here lstat sees a link, not a
  // folder) returns the same path.
  EXPECT_EQ(replay_games_dir(bot), own) << "a link is refused; the process keeps its one folder";
  ASSERT_EQ(unlink(dir.c_str()), 0);
  if (geteuid() == 0) {
    // Only root can plant a folder that belongs to someone else.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // chown to another user id makes st_uid differ from geteuid(), which is_private_dir refuses.
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(replay_games_dir(bot), own) << "another owner's folder is refused";
    ASSERT_TRUE(platform::remove_tree(dir));
  }
}

}  // namespace
}  // namespace env
