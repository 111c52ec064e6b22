#pragma once
// Reply dispatch: one reply turn for a prepared message and everything after
// it. It picks the channel lines the turn sees, runs the turn, keeps the ids
// the turn sent and the game accounts it met, answers a stop request that came
// in during the turn with the stop notice, and otherwise sends the reply
// unless it repeats the last one in the same channel.

#include <string>
#include <string_view>

#include "reply/llm_reply.h"
#include "skarvel/session/channel_adapter.h"
#include "skarvel/session_state.h"
#include "skarvel/settings.h"
#include "skarvel/turn_preparation.h"

namespace skarvel {

// Sent instead of the turn's reply when a stop request came in during it.
inline constexpr std::string_view stop_notice = reply::kStopReply;

// The reply turn that dispatch runs, llm_reply's signature.
using ReplyTurn = bool (*)(ChannelAdapter& adapter, std::string_view model_chat_url, std::string_view env_chat_url,
                           std::string_view model_base_url, std::string_view bot_name, std::string_view facts_text,
                           std::string_view speaker, std::string_view message,
                           const base::ChatRecord& reply_context, const base::ChatRecords& transcript,
                           std::string_view game_lines, bool asked_by_owner, bool in_game_session,
                           std::string_view texel_dir, reply::ReplyOutcome& outcome);

// Puts another reply turn in llm_reply's place (a scripted one for tests);
// nullptr puts llm_reply back.
void set_reply_turn(ReplyTurn turn);

// The records of a game session's turn: every non-empty record of `records`
// with its later lines behind one blank (base::append_prompt_line), but the
// agent's own lines that do not look like a command.
void game_transcript(const base::ChatRecords& records, base::ChatRecords& out);

// The records of any other turn: those that count_transcript_records and
// select_transcript_lines pick for the request; the bot's long lines show
// their ending when request_text asks to go on ("continue", "keep going", "go
// on", anywhere, A-Z folded).
void chat_transcript(const base::ChatRecords& records, std::string_view speaker, std::string_view request_text,
                     base::ChatRecords& out, std::string_view users_text);

// Runs the reply turn for the prepared message and does the bookkeeping after
// it: the adapter's sent ids join own_ids (newest own_ids_cap kept) and the ids
// file is saved; a users list the turn added to is taken back and written.
// Then either the stop notice goes to the stop request (which is marked
// answered) and replies are held for the rest of the intake walk, or the reply
// is sent, unless the turn gave none or it repeats the last reply in the same
// channel, and the turn is learned from.
void dispatch_reply(RarorSession& session, const AgentSettings& settings, const AddressedMessage& addressed,
                    TurnInputs& turn);

}  // namespace skarvel
