/*
 * Adds "(user <id>)" to a name when another account carries one of the agent's names. Example:
 * NEVO, user 7, self 3, no peer gives "NEVO (user 7)".
 */
#include "skarvel/speaker_name.h"

#include "env/base/ascii.h"

namespace skarvel {

std::string speaker_name(std::string_view name, int64_t user_id, int64_t self_id, std::string_view bot_name,
                         bool peer_account) {
  const bool agent_name = (!bot_name.empty() && base::equals_ci(name, bot_name)) || base::equals_ci(name, "nevo") ||
                          base::equals_ci(name, "kestel");
  if (user_id == self_id || !agent_name || peer_account) return std::string(name);
  return std::string(name) + " (user " + std::to_string(user_id) + ")";
}

}  // namespace skarvel
