#pragma once
// Turn preparation: what happens to a message the intake found addressed to
// the agent, from the heard line to the hand-over into reply dispatch.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "reply/llm_reply.h"
#include "skarvel/session/channel_adapter.h"
#include "skarvel/chat_message.h"
#include "skarvel/session_state.h"
#include "skarvel/settings.h"

namespace skarvel {

// What the message intake worked out for an addressed message.
struct AddressedMessage {
  ChatMessage message;
  bool from_bot_or_peer = false;
  base::ChatRecords channel_records;  // the channel's history records, oldest first
  std::string listed_user_lines;      // what the listed game accounts said there, each ended by 0x1E
  base::ChatRecord reply_quote;       // the message replied to, or an empty text
};

// Called by the message intake, last step, for every addressed message; runs
// on into the reply and its dispatch before the intake takes the next item.
void prepare_turn(RarorSession& session, const AgentSettings& settings, const AddressedMessage& addressed);

// Replies on hold: a turn that ended with the stop notice (someone asked the
// agent to stop while the turn ran a game) holds every reply of the rest of
// that intake walk. The items behind it still pass the intake's bookkeeping
// (logged once, ids, users list) but are not handed to prepare_turn, which
// does nothing while the hold lasts. The walk ends the hold when it ends.
bool replies_on_hold();
void hold_replies();  // reply dispatch, after the stop notice
void end_reply_hold();

// The inputs of one reply turn.
struct TurnInputs {
  explicit TurnInputs(platform::SioLink& session_link) : adapter(session_link) {}

  ChannelAdapter adapter;
  // The bytes of the session's users_text that the adapter was given: all of
  // it, or, for a list longer than the adapter holds, its whole lines that fit.
  std::size_t users_given_bytes = 0;
  std::string turn_text;
  bool game_session = false;
  reply::ReplyOutcome outcome;
};

// Everything of prepare_turn before the dispatch: the heard line, the answered
// mark, the bot-run limit (nothing when the message gets no reply), the fresh
// adapter, the turn text, the triage and its line, and the owner's words
// proving quarantined facts.
std::optional<TurnInputs> turn_inputs(RarorSession& session, const AgentSettings& settings,
                                      const AddressedMessage& addressed);

// Into out, emptied at every match: the text of the last record of someone
// other than the agent (a record a speaker, ":" and the text) whose speaker
// equals `speaker` under full case folding and that does not contain
// `message` under full case folding, blanks trimmed. out is left as it is
// when no record matches.
void last_line_of_speaker(const base::ChatRecords& records, std::string_view speaker, std::string_view message,
                          std::string& out);

}  // namespace skarvel
