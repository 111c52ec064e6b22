#pragma once
// Is an incoming chat message meant for the agent? Worked out from the message
// text, the reply it is, and who sent it; the agent answers only messages that
// are.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "env/base/chat_record.h"
#include "env/claims/agent_names.h"
#include "skarvel/chat_message.h"

namespace skarvel {

// Who the agent is, as the addressing sees it.
struct AddressedAgent {
  int64_t self_id = -1;
  env::AgentNames names;        // the persona and the account's name (skarvel::agent_names)
  std::string_view peers_list;  // other agents' names, one a line
};

// The content at-mentions the agent ("@" and the persona or the account, case
// folded, anywhere) or holds one of its names as a whole word.
bool names_agent(std::string_view content, const AddressedAgent& agent);

// The message replies to one the agent sent.
bool replies_to_agent(const ChatMessage& message, const std::vector<int64_t>& own_ids);

struct Addressing {
  bool at_mentioned = false;      // "@" + the persona or the account's name
  bool mentions_other = false;    // an "@name" of someone else (only without at_mentioned)
  bool from_bot_or_peer = false;  // a bot account, or a configured peer
  bool addressed = false;
  // "<author>: <content>" of the message replied to, cut, the author under
  // speaker_name ("user" when unnamed); own when its user id is the agent's.
  base::ChatRecord reply_quote;
};

// The addressing steps, in order: an at-mention; a reply to the agent by the
// reply context's user id or by an id in `own_seen_ids`; someone else's turn
// when another account is at-mentioned and neither "you", "your" nor one of
// the agent's names stands in the text; and for people only, one of its names
// as a whole word.
Addressing decide_addressing(const ChatMessage& message, const AddressedAgent& agent,
                             const std::vector<int64_t>& own_seen_ids);

}  // namespace skarvel
