#pragma once
// The reply turn over a replayed scenario: the same turn as on a chat link,
// reached through the replay's adapter. Its game runs answer from the
// scenario's recorded fixtures, its channel history is the adapter's game
// text, and nothing goes over a link.

#include <string_view>

#include "reply/llm_reply.h"
#include "skarvel/session/replay_adapter.h"

namespace reply {

// The arguments and the result as for the chat-link turn; transcript is the
// replay's resume text.
bool llm_reply(skarvel::ReplayAdapter& adapter, std::string_view model_chat_url, std::string_view env_chat_url,
               std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
               std::string_view speaker, std::string_view message, std::string_view reply_context,
               std::string_view transcript, std::string_view game_lines, bool asked_by_owner,
               bool in_game_session, std::string_view texel_dir, ReplyOutcome& outcome);

}  // namespace reply
