#pragma once
// For tests of the reply turn: a fresh HOME and AI root (with the laws root
// the cube's seal check wants), the fake model server for both model URLs, a
// texel cube that starts over, and an adapter on a link that was never
// connected. Everything goes when the test ends.

#include <gtest/gtest.h>

#include <string>

#include "model/model_server.h"
#include "orlem/vorn3d/cube_open.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/socketio_client.h"
#include "platform/temp.h"
#include "reply/llm_reply.h"
#include "reply/turn_state.h"
#include "skarvel/session/channel_adapter.h"
#include "tavrel_gf17/laws_seal.h"
#include "testing/fake_model.h"
#include "testing/test_server.h"

namespace reply::turn_test {

// Connects the link to the fake chat server and waits for the server's
// session-info, which opens every connection; false when it never came.
inline bool connect_live(platform::SioLink& link, const vesk_testing::NodeServer& raror) {
  link = platform::sio_connect(raror.url(), R"({"token":"test-token"})", "Origin: " + raror.url() + "\r\n");
  const double give_up = platform::mono_seconds() + vesk_testing::patience_s;
  std::string name, payload;
  while (name != "session-info" && platform::mono_seconds() < give_up) {
    platform::sio_poll(link);
    if (platform::sio_take_event(link, name, payload) != 0) platform::sleep_millis(5);
  }
  return name == "session-info";
}

class TurnFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(model.ok());
    ASSERT_FALSE(home.path.empty());
    ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share"));
    ASSERT_TRUE(platform::make_dirs(root.path + "/vesk/a1"));
    ASSERT_TRUE(platform::write_file(root.path + "/vesk/a1/_tavrel_root.gf17", tavrel::laws_root_expected()));
    orlem::texel_cube_forget_open();
    // Nothing known or told of a server an earlier test had on the same port.
    model::clear_slot_count_cache();
    adapter.channel_code = "general";
  }
  void TearDown() override { orlem::texel_cube_forget_open(); }

  // A turn of `message` from alice to Nevo outside a game session.
  TurnState turn_for(std::string_view message) {
    TurnState turn(adapter);
    turn.model_chat_url = chat_url;
    turn.env_chat_url = chat_url;
    turn.model_base_url = base_url;
    turn.bot_name = "Nevo";
    turn.speaker = "alice";
    turn.message = message;
    turn.texel_dir = texel.path;
    turn.live_link = false;
    return turn;
  }

  // Runs the whole turn; its log lines go to `log`.
  bool run(TurnState& turn, ReplyOutcome& outcome) {
    ::testing::internal::CaptureStdout();
    const bool ready = run_reply_turn(turn, outcome);
    log += ::testing::internal::GetCapturedStdout();
    return ready;
  }

  std::string store_file(const std::string& name) const {
    return platform::read_file(home.path + "/.local/share/nevo/orlem/" + name).value_or("");
  }

  vesk_testing::FakeModel model;
  std::string base_url = model.url();
  std::string chat_url = model.chat_url();
  platform::TempDir home{"turn-home"};
  platform::TempDir root{"turn-root"};
  platform::TempDir texel{"turn-texel"};
  vesk_testing::ScopedEnv home_env{"HOME", home.path.c_str()};
  vesk_testing::ScopedEnv root_env{"VESK_AI_ROOT", root.path.c_str()};
  vesk_testing::ScopedEnv peers_env{"NEVO_PEERS", nullptr};
  vesk_testing::ScopedEnv prompt_log_env{"NEVO_PROMPT_LOG", nullptr};
  vesk_testing::ScopedEnv tex_file_env{"NEVO_TEX_FILE", nullptr};
  vesk_testing::ScopedEnv model_name_env{"NEVO_MODEL_NAME", nullptr};
  vesk_testing::ScopedEnv people_env{"NEVO_PEOPLE", nullptr};
  platform::SioLink link;
  skarvel::ChannelAdapter adapter{link};
  std::string log;
};

}  // namespace reply::turn_test
