#include "reply/llm_reply_replay.h"

namespace reply {

// STAND-IN: until the turn's phases take either adapter, a replayed turn gives
// the same one line as the chat-link stand-in and sends no command.
bool llm_reply(skarvel::ReplayAdapter&, std::string_view, std::string_view, std::string_view, std::string_view,
               std::string_view, std::string_view, std::string_view, std::string_view, std::string_view,
               std::string_view, bool, bool, std::string_view, ReplyOutcome& outcome) {
  outcome.reply_text.assign("I hear you, but I can't give you a real answer yet.");
  return true;
}

}  // namespace reply
