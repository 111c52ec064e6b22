/*
 * Answers whether a text or a name points at the agent under either of its two names, and takes
 * at-mentions or bare names out of a text. Every check skips an empty name, so an unknown account
 * never turns into the bare "@" or the empty string as something to match. Removal goes through
 * longer_name_first, so a name that contains the other is cut out whole.
 */
#include "env/claims/agent_names.h"

#include <array>

#include "env/base/name_reading.h"
#include "env/base/text_reading.h"
#include "env/claims/whole_word.h"

namespace env {

namespace {

// The two persona names that reads_as_a_persona accepts besides the agent's own.
constexpr std::string_view kPersonas[] = {"Nevo", "Kestel"};

std::string at(std::string_view name) { return "@" + std::string(name); }

}  // namespace

bool at_mentions_agent(std::string_view text, const AgentNames& agent) {
  // The empty checks matter: at("") is "@", which would match any text that holds an at sign.
  return (!agent.persona.empty() && base::contains_folded(text, at(agent.persona))) ||
         (!agent.account.empty() && base::contains_folded(text, at(agent.account)));
}

bool names_agent_as_word(std::string_view text, const AgentNames& agent) {
  return has_whole_word(agent.persona, text, true) || has_whole_word(agent.account, text, true);
}

std::array<std::string_view, 2> longer_name_first(const AgentNames& agent) {
  // On equal lengths the persona comes first.
  if (agent.account.size() > agent.persona.size()) return {agent.account, agent.persona};
  return {agent.persona, agent.account};
}

std::string without_agent_names(std::string_view text, const AgentNames& agent) {
  // Mentions go first, because taking out a bare name first would leave its "@" behind.
  std::string out = without_agent_mentions(text, agent);
  for (const std::string_view name : longer_name_first(agent)) {
    if (!name.empty()) out = base::replaced_folded(out, name, "");
  }
  return out;
}

std::string without_agent_mentions(std::string_view text, const AgentNames& agent) {
  std::string out(text);
  for (const std::string_view name : longer_name_first(agent)) {
    if (!name.empty()) out = base::replaced_folded(out, at(name), "");
  }
  return out;
}

bool reads_as_agent(std::string_view name, const AgentNames& agent) {
  // Only the non-empty names are packed to the front, and the span covers just count of them, so
  // an unknown account adds nothing to match.
  std::array<std::string_view, 2> owns{};
  std::size_t count = 0;
  for (const std::string_view own : {agent.persona, agent.account})
    if (!own.empty()) owns[count++] = own;
  return base::reads_as_any(name, std::span<const std::string_view>(owns.data(), count));
}

bool reads_as_a_persona(std::string_view name, const AgentNames& agent) {
  return reads_as_agent(name, agent) || base::reads_as_any(name, kPersonas);
}

}  // namespace env
