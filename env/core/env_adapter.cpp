#include "env/core/env_adapter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "env/base/ascii.h"
#include "env/core/channel_env.h"
#include "env/core/game_knowledge.h"
#include "env/core/replay_send.h"
#include "env/gui/gui_action.h"
#include "model/chat_client.h"
#include "platform/file_roots.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "skarvel/session/module_globals.h"

namespace env {

namespace {

constexpr std::string_view kGuiGameName = "gui";

bool env_chat_model_call(const EnvModelCall& call, std::string& answer, std::string& late_text,
                         std::string& late_authors) {
  // Only a chat channel fills the late texts.
  (void)late_text;
  (void)late_authors;
  return model::env_chat_call(call.model_url, call.system_text, call.user_text, answer, call.json_schema,
                              call.temperature, call.context_text);
}

std::string gui_game_name(const GuiAdapter& gui) {
  return gui.app_name.empty() ? std::string(kGuiGameName) : gui.app_name;
}

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// A folder of our own that nobody else can change or redirect.
bool is_private_dir(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

EnvAdapter gui_env_adapter(GuiAdapter& gui) {
  EnvAdapter adapter;
  adapter.games_root = [](std::string_view bot_name) { return games_dir(bot_name); };
  adapter.game_name = [&gui] { return gui_game_name(gui); };
  adapter.account_name = [&gui] { return gui_game_name(gui); };
  adapter.send = [&gui](std::string_view command, std::string& reply, std::string& authors) {
    std::string hash = gui.prev_frame_hash;
    std::string thumb = gui.prev_frame_thumb;
    const std::string game_name = gui_game_name(gui);
    const bool captured = gui_action(gui.game_dir, game_name, command, hash, thumb, reply);
    gui.prev_frame_hash = std::move(hash);
    gui.prev_frame_thumb = std::move(thumb);
    authors = game_name + "\n";
    return captured;
  };
  adapter.model_call = env_chat_model_call;
  return adapter;
}

EnvAdapter channel_env_adapter(skarvel::ChannelAdapter& channel) {
  EnvAdapter adapter;
  adapter.games_root = [](std::string_view bot_name) { return games_dir(bot_name); };
  adapter.game_name = [&channel] { return first_line(channel.users_text); };
  adapter.account_name = [&channel] { return first_line(channel.users_text); };
  // What a stop request did to the latest send, shared by the send and its
  // question.
  auto stop = std::make_shared<SendStop>(SendStop::none);
  adapter.send = [&channel, stop](std::string_view command, std::string& reply, std::string& authors) {
    const SendOutcome send = adapter_send(channel, command, reply, authors);
    *stop = send.result == SendResult::stopped ? SendStop::withheld : SendStop::none;
    if (send.result == SendResult::failed) return false;
    if (send.result != SendResult::sent) return true;
    const bool collected = adapter_collect(channel, send, reply, authors);
    // The collect ends at once on a stop request: the answer may not be whole.
    if (collected && skarvel::stop_pending) *stop = SendStop::answer_cut;
    return collected;
  };
  adapter.send_stop = [stop] { return *stop; };
  adapter.model_call = [&channel](const EnvModelCall& call, std::string& answer, std::string& late_text,
                                  std::string& late_authors) {
    return env_chat_call_typing(channel, call, answer, late_text, late_authors);
  };
  return adapter;
}

EnvAdapter replay_env_adapter(skarvel::ReplayAdapter& replay) {
  EnvAdapter adapter;
  adapter.games_root = [](std::string_view bot_name) { return replay_games_dir(bot_name); };
  adapter.game_name = [&replay] { return replay.channel_code; };
  adapter.account_name = [&replay] { return replay.game_account.empty() ? replay.channel_code : replay.game_account; };
  // The recorded game always answers, if only with nothing.
  adapter.send = [&replay](std::string_view command, std::string& reply, std::string& authors) {
    replay_send(replay, command, game_knowledge().catalog, reply);
    authors = replay.channel_code + "\n";
    return true;
  };
  adapter.model_call = env_chat_model_call;
  adapter.keep_printed = [&replay](std::string_view record) { skarvel::replay_add_game_text(replay, record); };
  return adapter;
}

std::string replay_games_dir(std::string_view bot_name) {
  if (std::optional<std::string> dir = platform::folder_setting("NEVO_GAMES_DIR")) {
    platform::make_dirs(*dir, 0700);
    return *dir;
  }
  const std::string dir = "/tmp/env-replay-" + base::lowered_ascii(bot_name) + "-games";
  platform::make_dirs(dir, 0700);
  if (is_private_dir(dir)) return dir;
  // Someone else's folder could feed the replay game knowledge or take what it
  // writes: this process's replays keep theirs in a folder of their own, gone
  // when the process ends.
  static const platform::TempDir fallback{"replay-games"};
  return fallback.path;
}

}  // namespace env
