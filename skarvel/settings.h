#pragma once
// The agent's settings: the process environment, the environment file nevo.env
// (KEY=VALUE lines) and built-in defaults, read once at start-up into
// AgentSettings, plus the few values that start-up publishes for other code.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "env/base/persona_name.h"

namespace skarvel {

// The environment file holds a few dozen KEY=VALUE lines and the persona's
// facts file a page or two; past these, or when no regular file stands there,
// the file is refused with one log line and read as empty.
inline constexpr std::size_t kEnvFileMaxBytes = std::size_t{1} << 20;
inline constexpr std::size_t kFactsFileMaxBytes = std::size_t{1} << 20;

// One record per process, filled once at start-up and read-only afterwards.
struct AgentSettings {
  std::string ai_root;
  std::string home_dir;        // HOME, else USERPROFILE; may be empty
  std::string env_file_path;
  std::string env_file_text;   // the whole environment file; empty when unreadable or refused
  std::string raror_url;       // no trailing "/"
  std::string bot_name;        // full length
  std::string facts_text;
  std::string model_base_url;  // no trailing "/"
  std::string model_chat_url;
  std::string env_base_url;    // after the /health probe
  std::string env_chat_url;
  bool lazy_load = false;      // no model warm-up and no health probe
  std::string peers_text;      // as configured, commas kept
  std::string peers_list;      // one name a line

  // Filled by the data-directory phase.
  double heartbeat_s = 60;
  std::string data_dir;
  int64_t owner_id = -1;
  std::string heartbeat_path;
  std::string seen_path;
  std::string users_path;
  std::string ids_path;

  std::string raror_token;     // filled by the login
  std::string texel_dir;       // filled by the link set-up
};

// Start-up publishes shared_raror_url (skarvel/session/chat_server.h) and
// shared_bot_name (env/base/persona_name.h) for other subsystems.

// The value of a setting: a non-empty process-environment value, unchanged;
// else the first line of the environment file text that gives the key a
// non-empty value, key and value trimmed of blanks, tabs, CR and quotes. out is
// emptied first, and stays empty when the result is false.
bool config_value(std::string_view env_file_text, std::string_view key, std::string& out);

// HOME when not empty, else USERPROFILE when not empty, else "".
std::string home_dir_from_environment();

// NEVO_ENV when not empty, else home + "/.config/vesk/nevo.env".
std::string env_file_path_for(std::string_view home_dir);

// Every trailing "/" removed, nothing else changed.
std::string without_trailing_slashes(std::string_view url);

// The persona facts file: nevo_facts.md only for the name "nevo" in any letter
// case, kestel_facts.md for every other name.
std::string facts_path_for(std::string_view ai_root, std::string_view bot_name);

// Start-up step 4 for a record whose ai_root is set: home_dir, the environment
// file, every URL and name setting, lazy_load; also publishes shared_raror_url
// and shared_bot_name. env_chat_url follows env_base_url here; the health
// probe may still move both (settle_env_url).
void read_settings(AgentSettings& settings);

// Start-up step 7: peers_text and peers_list from NEVO_PEERS.
void read_peers(AgentSettings& settings);

// The deployment's values for the review of replies, handed to it: the privacy
// rewrite's protected-name digests NEVO_NAME_DIGEST_A to NEVO_NAME_DIGEST_D
// (each the window hash of its name form, a decimal below 1000003) and the
// link filter's NEVO_SITE_ROOT ("https://" and a host; trailing "/" dropped).
// An unset one stays off; one that is not of its form stays off with a line.
void read_review_settings(const AgentSettings& settings);

}  // namespace skarvel
