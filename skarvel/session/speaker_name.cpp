#include "skarvel/session/speaker_name.h"

#include "env/base/ascii.h"

namespace skarvel {

namespace {

constexpr std::string_view kColonStandIn = "\xEF\xBC\x9A";  // U+FF1A FULLWIDTH COLON

bool is_bot_name(std::string_view name, std::string_view bot_name) {
  return !bot_name.empty() && base::equals_ci(name, bot_name);
}

}  // namespace

std::string speaker_name(std::string_view name, std::optional<int64_t> user_id, int64_t self_id,
                         std::string_view bot_name, bool peer_account) {
  if (user_id && *user_id == self_id) return std::string(name);
  // "Nevo " or "nevo" and a line break is read as "Nevo" wherever names are
  // trimmed (the roster), so it counts as the name itself.
  const std::string_view trimmed = base::trim_blanks(name);
  const bool agent_name =
      is_bot_name(trimmed, bot_name) || base::equals_ci(trimmed, "nevo") || base::equals_ci(trimmed, "kestel");
  const bool holds_colon = name.find(':') != std::string_view::npos;
  // A peer persona keeps its name, but never under this agent's own.
  const bool kept = peer_account && !is_bot_name(trimmed, bot_name);
  if (!holds_colon && (!agent_name || kept)) return std::string(name);
  std::string told;
  for (const char c : name) {
    if (c == ':') {
      told += kColonStandIn;
    } else {
      told += c;
    }
  }
  told += user_id ? " (user " + std::to_string(*user_id) + ")" : std::string(" (user unknown)");
  return told;
}

}  // namespace skarvel
