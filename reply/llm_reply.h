#pragma once
// The reply turn: everything between a chat message the agent answers and its
// reply text, in one blocking call.

#include <string>
#include <string_view>

#include "env/base/chat_record.h"
#include "skarvel/session/channel_adapter.h"
#include "skarvel/session/replay_adapter.h"

namespace reply {

struct TurnState;

// The reply to a request to stop, whether it is the message itself or comes in
// while a game runs.
inline constexpr std::string_view kStopReply = "Stopped \xE2\x80\x94 holding off right here until you ask again.";

// What a turn hands back: the reply text, empty until the turn decides one.
// The caller gives it over empty.
struct ReplyOutcome {
  std::string reply_text;
};

// One reply turn for `message` from `speaker` in the adapter's channel.
// reply_context: "<author>: <text>" of the message replied to (an empty text
// when there is none), and whether it is the agent's own. transcript: the
// channel's records chosen for the turn, oldest first, each with its later
// lines behind one blank; every role the turn's prompts give comes from their
// own flags.
// game_lines: what the listed game accounts said in the channel (0x1E after
// each). True when a reply is ready in outcome.reply_text. The turn may add ids
// to adapter.sent_ids and names to adapter.users_text (only appends), and an
// environment run inside it may set the stop request.
bool llm_reply(skarvel::ChannelAdapter& adapter, std::string_view model_chat_url, std::string_view env_chat_url,
               std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
               std::string_view speaker, std::string_view message, const base::ChatRecord& reply_context,
               const base::ChatRecords& transcript, std::string_view game_lines, bool asked_by_owner,
               bool in_game_session, std::string_view texel_dir, ReplyOutcome& outcome);

// The same turn over a replayed scenario, reached through the replay's
// adapter: its game runs answer from the scenario's recorded fixtures, its
// channel history is the adapter's game text, and nothing goes over a link.
// It takes the asker's pending row as a chat turn does, but writes none, and
// leaves the thought map and the texel cube as they were. transcript is the
// replay's resume text.
bool llm_reply(skarvel::ReplayAdapter& adapter, std::string_view model_chat_url, std::string_view env_chat_url,
               std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
               std::string_view speaker, std::string_view message, const base::ChatRecord& reply_context,
               const base::ChatRecords& transcript, std::string_view game_lines, bool asked_by_owner,
               bool in_game_session, std::string_view texel_dir, ReplyOutcome& outcome);

// The phases of one turn over a state whose arguments are set: the opening,
// routing, the prompt, up to twelve rounds, the final checks and learning.
// Both forms of llm_reply run it.
bool run_reply_turn(TurnState& turn, ReplyOutcome& outcome);

}  // namespace reply
