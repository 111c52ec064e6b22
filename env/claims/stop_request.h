#pragma once
// Does a chat message tell the agent to stop?

#include <string_view>

#include "env/claims/agent_names.h"

namespace env {

// True when the message, trimmed, is 4 to 57 bytes long, no negation ("don't
// stop") or question ("why ...") cancels it, it mentions nobody else unless it
// is addressed or names the agent, and, with the agent's at-mentions,
// punctuation and its names at either end taken out and case folded, it is
// one of the whole-message stop phrases ("stop", "please stop", "knock it
// off", ...); or, when the message is addressed or names the agent and that
// form has at most 47 bytes, it holds a stop word ("stop", "halt", "cancel",
// ...) as a whole word or one of the phrases "knock it off", "cut it out",
// "take a break". The agent is named by "@" and the persona or the account, or
// either as a whole word; empty names turn off the name rules.
bool is_stop_request(std::string_view message, const AgentNames& agent, bool addressed);

}  // namespace env
