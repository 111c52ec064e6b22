#include "skarvel/session/speaker_name.h"

#include "env/base/name_reading.h"

namespace skarvel {

namespace {

constexpr std::string_view kColonStandIn = "\xEF\xBC\x9A";  // U+FF1A FULLWIDTH COLON

}  // namespace

std::string speaker_name(std::string_view name, std::optional<int64_t> user_id, int64_t self_id,
                         const env::AgentNames& agent, bool peer_account) {
  if (user_id && *user_id == self_id)
    return agent.persona.empty() ? base::on_one_line(name) : std::string(agent.persona);
  // Read as it will be shown: "Nevo" and a control byte shows as "Nevo ", and
  // no part of the name opens a line of its own.
  std::string shown = base::on_one_line(name);
  const std::size_t blank_lead = base::blank_lead_bytes(shown);
  const bool holds_colon = shown.find(':') != std::string::npos;
  // A peer persona keeps its name, but never one that reads as this agent's.
  const bool persona_name =
      env::reads_as_a_persona(shown, agent) && !(peer_account && !env::reads_as_agent(shown, agent));
  if (!holds_colon && blank_lead == 0 && !persona_name && !base::shows_no_letter(shown)) return shown;
  std::string told;
  for (const char c : std::string_view(shown).substr(blank_lead)) {
    if (c == ':') {
      told += kColonStandIn;
    } else {
      told += c;
    }
  }
  if (told.empty()) told = "user";
  told += user_id ? " (user " + std::to_string(*user_id) + ")" : std::string(" (user unknown)");
  return told;
}

std::string_view name_without_id_label(std::string_view shown, int64_t user_id) {
  const std::string label = " (user " + std::to_string(user_id) + ")";
  if (shown.size() > label.size() && shown.ends_with(label)) shown.remove_suffix(label.size());
  return shown;
}

}  // namespace skarvel
