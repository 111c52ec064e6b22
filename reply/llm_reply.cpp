#include "reply/llm_reply.h"

namespace reply {

namespace {

// Until the real reply turn is built, every message the agent answers gets
// this one line: the chat session around it (hearing, triage, delivery, the
// bookkeeping after a reply) already runs for real.
constexpr std::string_view fixed_reply = "I hear you, but I can't give you a real answer yet.";

}  // namespace

// STAND-IN: this body goes when the reply turn lands; it keeps the final
// signature so that reply dispatch does not change then.
bool llm_reply(skarvel::ChannelAdapter& adapter, std::string_view model_chat_url, std::string_view env_chat_url,
               std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
               std::string_view speaker, std::string_view message, std::string_view reply_context,
               std::string_view transcript, std::string_view game_lines, bool asked_by_owner,
               bool in_game_session, std::string_view texel_dir, ReplyOutcome& outcome) {
  (void)adapter;
  (void)model_chat_url;
  (void)env_chat_url;
  (void)model_base_url;
  (void)bot_name;
  (void)facts_text;
  (void)speaker;
  (void)message;
  (void)reply_context;
  (void)transcript;
  (void)game_lines;
  (void)asked_by_owner;
  (void)in_game_session;
  (void)texel_dir;
  outcome.reply_text.assign(fixed_reply);
  return true;
}

}  // namespace reply
