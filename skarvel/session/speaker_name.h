#pragma once
// The name a chat user goes by inside the agent: in history records, reply
// quotes and the turn. Who wrote a record is kept beside it, never read from
// it; but the text the model sees must not let anyone pass for the agent
// either: the agent's own lines carry the persona's name whatever the account
// is called, and no one else's name may read as the agent's, carry a colon
// that would end it early, or open with a blank that would make their line
// read as the line above going on. Such names are told apart by their id.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "env/claims/agent_names.h"

namespace skarvel {

// agent.persona for the agent's own account (user_id is self_id; the name as
// shown when the persona is empty). Any other name is read as it will be
// shown, on one line (base::on_one_line: every byte below 0x20 and every
// character that breaks a line a blank), and told apart when it holds a colon,
// opens with a character that shows as a blank or as nothing
// (base::blank_lead_bytes), shows no letter or digit, or reads as a persona's
// name (env::reads_as_a_persona: the agent's, its account's, "Nevo" or
// "Kestel"); unless it is the account of a configured peer (the other persona
// answering in the same chat), which the caller tells by `peer_account`, and
// does not read as the agent's own (env::reads_as_agent). Told apart: the
// shown name without its opening blanks ("user" when nothing is left), each
// ":" as the full-width colon U+FF1A, then " (user <user_id>)", or " (user
// unknown)" when the server gave no id.
std::string speaker_name(std::string_view name, std::optional<int64_t> user_id, int64_t self_id,
                         const env::AgentNames& agent, bool peer_account);

// The shown name without the " (user <user_id>)" that told it apart, for a
// line that names the user by that number already; any other name as it is.
std::string_view name_without_id_label(std::string_view shown, int64_t user_id);

}  // namespace skarvel
