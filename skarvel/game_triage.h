#pragma once
// Before each reply turn: does the message belong to a game session, in which
// the turn may act on a game bot's game? A fixed chain of cheap text tests:
// stop requests, pictures, links, code requests, questions about the agent and
// questions whether it can play are never game sessions; a request to play is
// one; otherwise the message must follow a recent exchange between the agent
// and a game bot and tie in with it.

#include <string>
#include <string_view>

#include "env/base/chat_record.h"
#include "env/claims/agent_names.h"

namespace skarvel {

// agent: the agent's names. users_text: the game accounts, one a line.
// channel_records: the channel's records before this message, oldest first,
// each a speaker, ": " and the text. listed_user_lines: what the listed
// accounts said there, each followed by 0x1E. turn_text: the turn's message.
// reply_quote: "<author>: <content>" of the message replied to, or empty, and
// whether it is the agent's own.
// prior_line: what the speaker said last in the channel, or empty. catalog:
// the command catalogue of the game whose knowledge was loaded last (empty
// before any), for env::is_game_request.
//
// A request to play wins over the running-game tests, and every test that rules
// a game session out wins over a request to play. A running game is an agent
// command answered by a listed account within the last 37 records; the message
// ties in when it replies to the agent's own message, shares a word of 4 or more
// bytes with what the accounts said, or asks to go on.
bool triage_message(const env::AgentNames& agent, std::string_view users_text, const base::ChatRecords& channel_records,
                    std::string_view listed_user_lines, std::string_view turn_text,
                    const base::ChatRecord& reply_quote, std::string_view prior_line, std::string_view catalog = {});

}  // namespace skarvel
