#pragma once
// The names the agent goes by, and the one reading of them. Every reader that
// asks whether a message is meant for the agent (the intake, a game run's stop
// reader, the game triage, the reply turn's own readers) takes the same names
// (the persona, the chat account's name, "@" and either) and asks through
// these functions, so a call by the account's name counts wherever a call by
// the persona's does.

#include <array>
#include <string>
#include <string_view>

namespace env {

struct AgentNames {
  std::string_view persona = {};  // the name the agent speaks under (bot_name)
  std::string_view account = {};  // its chat account's name as the server gave it; empty while unknown
};

// The text holds "@" and the persona, or "@" and the account, anywhere, by
// full case folding (base::find_folded).
bool at_mentions_agent(std::string_view text, const AgentNames& agent);

// The text holds the persona or the account as a whole word (has_whole_word
// with folding: Unicode's case folding and word ends).
bool names_agent_as_word(std::string_view text, const AgentNames& agent);

// The persona and the account, the longer first: what takes a name out of a
// text takes the longer first, so that an account that holds the persona's
// name ("nevo_bot") is taken out whole, never cut to what is left of it.
std::array<std::string_view, 2> longer_name_first(const AgentNames& agent);

// The text with each "@" + account and "@" + persona taken out, by full case
// folding, the longer name first.
std::string without_agent_mentions(std::string_view text, const AgentNames& agent);

// without_agent_mentions, and then each bare account and persona taken out,
// also inside longer words, the longer name first.
std::string without_agent_names(std::string_view text, const AgentNames& agent);

// The name reads as the persona or the account, or as a name that begins as
// one of them does (base::reads_as_any).
bool reads_as_agent(std::string_view name, const AgentNames& agent);

// The name reads so as the agent's, or as either persona's, "Nevo" or
// "Kestel": the other persona answers in the same chats.
bool reads_as_a_persona(std::string_view name, const AgentNames& agent);

}  // namespace env
