#pragma once
// The web search a chat message asks for, as the words to search: the message
// without the bot's mention and without the request phrasing around the topic.

#include <string>
#include <string_view>

#include "env/claims/agent_names.h"

namespace reply {

// The message with every at-mention of the agent taken out (case folded), a
// leading "@someone" word dropped, the opening request phrases ("search the
// web for ", "look up ", ...) dropped once each in their order, and a closing
// " and summarize..." cut when it starts past the eighth byte; trimmed after
// every step. May be shorter than a useful query: the caller decides.
std::string web_search_query(std::string_view message, const env::AgentNames& agent);

}  // namespace reply
