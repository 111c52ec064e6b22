#pragma once
// Is an incoming chat message meant for the agent? Worked out from the message
// text, the reply it is, and who sent it; the agent answers only messages that
// are.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "env/base/chat_record.h"
#include "skarvel/chat_message.h"

namespace skarvel {

// Who the agent is, as the addressing sees it.
struct AgentNames {
  int64_t self_id = -1;
  std::string_view self_username;  // the account name the server gave; may be empty
  std::string_view mention_text;   // "@" + bot_name
  std::string_view bot_name;
  std::string_view peers_list;     // other agents' names, one a line
};

// The content holds `mention_text` (A-Z folded, anywhere) or `bot_name` as a
// whole word.
bool names_agent(std::string_view content, const AgentNames& agent);

// The message replies to one the agent sent.
bool replies_to_agent(const ChatMessage& message, const std::vector<int64_t>& own_ids);

struct Addressing {
  bool at_mentioned = false;      // "@" + the agent's name or account name
  bool mentions_other = false;    // an "@name" of someone else (only without at_mentioned)
  bool from_bot_or_peer = false;  // a bot account, or a configured peer
  bool addressed = false;
  // "<author>: <content>" of the message replied to, cut, the author under
  // speaker_name ("user" when unnamed); own when its user id is the agent's.
  base::ChatRecord reply_quote;
};

// The addressing steps, in order: an at-mention; a reply to the agent by the
// reply context's user id or by an id in `own_seen_ids`; someone else's turn
// when another account is at-mentioned and neither "you", "your" nor the name
// stands in the text; and for people only, the name (or account name) as a
// whole word.
Addressing decide_addressing(const ChatMessage& message, const AgentNames& agent,
                             const std::vector<int64_t>& own_seen_ids);

}  // namespace skarvel
