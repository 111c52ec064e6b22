#pragma once
// For tests: a reply turn that answers from a script and keeps every call it
// got, to put in llm_reply's place with set_reply_turn.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skarvel/session/module_globals.h"
#include "skarvel/reply_dispatch.h"

namespace skarvel::testing_turn {

struct TurnCall {
  std::string channel_code;
  std::string users_text;
  std::string model_chat_url, env_chat_url, model_base_url, bot_name, facts_text;
  std::string speaker, message;
  base::ChatRecord reply_context;
  base::ChatRecords transcript;
  std::string game_lines, texel_dir;
  bool asked_by_owner = false;
  bool in_game_session = false;
};

// What the next turns do.
struct TurnScript {
  bool ready = true;
  std::string reply_text = "scripted reply";
  std::vector<int64_t> sent_ids;  // added to the adapter's sent ids
  std::string users_added;        // appended to the adapter's users text
  bool stop = false;              // a stop request comes in during the turn
  int64_t stop_id = -1;
  std::string stop_by;
};

inline TurnScript script;
inline std::vector<TurnCall> calls;

inline bool scripted_turn(ChannelAdapter& adapter, std::string_view model_chat_url, std::string_view env_chat_url,
                          std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
                          std::string_view speaker, std::string_view message, const base::ChatRecord& reply_context,
                          const base::ChatRecords& transcript, std::string_view game_lines, bool asked_by_owner,
                          bool in_game_session, std::string_view texel_dir, reply::ReplyOutcome& outcome) {
  calls.push_back({adapter.channel_code, adapter.users_text, std::string(model_chat_url), std::string(env_chat_url),
                   std::string(model_base_url), std::string(bot_name), std::string(facts_text),
                   std::string(speaker), std::string(message), reply_context, transcript,
                   std::string(game_lines), std::string(texel_dir), asked_by_owner, in_game_session});
  for (const int64_t id : script.sent_ids) adapter_add_id(adapter.sent_ids, id);
  adapter.users_text += script.users_added;
  if (script.stop) {
    stop_pending = true;
    stop_message_id = script.stop_id;
    stop_requester = script.stop_by;
  }
  outcome.reply_text = script.reply_text;
  return script.ready;
}

// Puts the scripted turn in place with a fresh script; undo() puts llm_reply back.
inline void install() {
  script = TurnScript{};
  calls.clear();
  set_reply_turn(&scripted_turn);
}
inline void undo() { set_reply_turn(nullptr); }

}  // namespace skarvel::testing_turn
