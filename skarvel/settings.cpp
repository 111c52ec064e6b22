/*
 * Reads the agent's settings from the process environment first and then from an env file of
 * KEY=value lines. From them it derives the URLs, the name, the facts text, the peer list and the
 * privacy review settings. read_settings must run first, because it reads the env file that
 * read_peers and read_review_settings look up. read_settings also publishes the URL and the bot
 * name to shared module state. read_review_settings hands its result to the reply library.
 */
#include "skarvel/session/chat_server.h"
#include "skarvel/settings.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/environment.h"
#include "platform/bounded_file.h"
#include "platform/numbers.h"
#include "platform/output.h"
#include "reply/review/privacy_rewrite.h"

namespace skarvel {


namespace {

constexpr std::string_view default_raror_url = "http://127.0.0.1:3000";
constexpr std::string_view default_bot_name = "Nevo";
constexpr std::string_view default_model_url = "http://127.0.0.1:8807";
constexpr std::string_view chat_completions_path = "/v1/chat/completions";

// In the order of the privacy rewrite's table.
constexpr std::string_view name_digest_keys[] = {"NEVO_NAME_DIGEST_A", "NEVO_NAME_DIGEST_B", "NEVO_NAME_DIGEST_C",
                                                 "NEVO_NAME_DIGEST_D"};
constexpr int64_t digest_limit = 1000003;

// Quotes are trimmed like blanks, and each end is trimmed on its own, so "abc' also yields abc.
bool is_trimmed_byte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '"' || c == '\''; }

std::string_view trim_env_file_field(std::string_view text) {
  while (!text.empty() && is_trimmed_byte(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed_byte(text.back())) text.remove_suffix(1);
  return text;
}

// Only ASCII A to Z is folded; other bytes must match exactly.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// "https://" and a host (a port may follow), nothing after it.
bool is_site_root(std::string_view url) {
  if (!url.starts_with("https://") || url.size() == 8) return false;
  return std::none_of(url.begin() + 8, url.end(), [](char c) {
    return c == '/' || c == '?' || c == '#' || c == '@' || static_cast<unsigned char>(c) <= 0x20;
  });
}

// The fallback applies when neither the environment nor the file has a non-empty value.
std::string setting_or(std::string_view env_file_text, std::string_view key, std::string_view fallback) {
  std::string value;
  if (!config_value(env_file_text, key, value)) value = std::string(fallback);
  return value;
}

}  // namespace


// A non-empty process environment variable always wins over the file. In the file, the first line
// whose trimmed key matches and whose trimmed value is non-empty wins. out is cleared first, so a
// failed lookup leaves it empty.
bool config_value(std::string_view env_file_text, std::string_view key, std::string& out) {
  out.clear();
  if (std::optional<std::string> value = platform::env_nonempty(key)) {
    out = std::move(*value);
    return true;
  }
  std::string_view rest = env_file_text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    const std::size_t equals = line.find('=');
    // A line with no '=', or with '=' first, has no key. Lines starting with '#' are comments.
    if (equals == std::string_view::npos || equals == 0) continue;
    if (line.front() == '#') continue;
    if (trim_env_file_field(line.substr(0, equals)) != key) continue;
    // An empty assignment neither ends the search nor hides a later line.
    const std::string_view value = trim_env_file_field(line.substr(equals + 1));
    if (value.empty()) continue;
    out = std::string(value);
    return true;
  }
  return false;
}

// Falls back from HOME to USERPROFILE, and then to "", in which case the env file path below
// begins at "/.config".
std::string home_dir_from_environment() {
  if (std::optional<std::string> home = platform::env_nonempty("HOME")) return *home;
  if (std::optional<std::string> profile = platform::env_nonempty("USERPROFILE")) return *profile;
  return "";
}

std::string env_file_path_for(std::string_view home_dir) {
  if (std::optional<std::string> path = platform::env_nonempty("NEVO_ENV")) return *path;
  return std::string(home_dir) + "/.config/vesk/nevo.env";
}

std::string without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::string facts_path_for(std::string_view ai_root, std::string_view bot_name) {
  // Only names equal to "nevo" ignoring ASCII case pick the nevo facts file; any other name gets
  // the kestel one.
  const std::string_view file = equals_ascii_ci(bot_name, "nevo") ? "/vesk/serve/nevo_facts.md"
                                                                   : "/vesk/serve/kestel_facts.md";
  return std::string(ai_root) + std::string(file);
}

void read_settings(AgentSettings& settings) {
  settings.home_dir = home_dir_from_environment();
  settings.env_file_path = env_file_path_for(settings.home_dir);
  // The file is read with a byte limit. The .bytes member is what gets used, whether or not the
  // read succeeded.
  settings.env_file_text =
      platform::read_file_bounded(settings.env_file_path, kEnvFileMaxBytes, platform::FileLinks::follow).bytes;
  const std::string_view file = settings.env_file_text;

  settings.raror_url = without_trailing_slashes(setting_or(file, "NEVO_RAROR_URL", default_raror_url));
  // The trimmed URL is also published module-wide for code that has no settings object.
  shared_raror_url = settings.raror_url;

  settings.bot_name = setting_or(file, "NEVO_NAME", default_bot_name);
  // The facts path depends on the bot name, so the name must be read first.
  const std::string facts_path = facts_path_for(settings.ai_root, settings.bot_name);
  settings.facts_text = platform::read_file_bounded(facts_path, kFactsFileMaxBytes, platform::FileLinks::follow).bytes;
  base::set_shared_bot_name(settings.bot_name);

  settings.model_base_url = without_trailing_slashes(setting_or(file, "VESK_GGUF_URL", default_model_url));
  settings.model_chat_url = settings.model_base_url + std::string(chat_completions_path);

  std::string env_url;
  // The lookup order is NEVO_ENV_URL, then NEVO_JUDGE_URL, then the model base URL. config_value
  // clears env_url on each failed call, so the fallback starts clean.
  if (!config_value(file, "NEVO_ENV_URL", env_url) && !config_value(file, "NEVO_JUDGE_URL", env_url)) {
    env_url = settings.model_base_url;
  }
  settings.env_base_url = without_trailing_slashes(env_url);
  settings.env_chat_url = settings.env_base_url + std::string(chat_completions_path);

  // Only the process environment can turn it on, and only with exactly "1".
  settings.lazy_load = platform::env_lookup("NEVO_LAZY_LOAD") == std::optional<std::string>("1");
}

// peers_text keeps the value as read for the banner. peers_list is the same text with every comma
// turned into a newline; both are empty when the key is unset.
void read_peers(AgentSettings& settings) {
  settings.peers_text.clear();
  settings.peers_list.clear();
  if (!config_value(settings.env_file_text, "NEVO_PEERS", settings.peers_text)) return;
  settings.peers_list = settings.peers_text;
  for (char& c : settings.peers_list) {
    if (c == ',') c = '\n';
  }
}

void read_review_settings(const AgentSettings& settings) {
  reply::PrivacySettings review;
  // Each name entry whose key is unset keeps its default digest.
  for (std::size_t entry = 0; entry < review.names.size(); ++entry) {
    std::string value;
    if (!config_value(settings.env_file_text, name_digest_keys[entry], value)) continue;
    const std::optional<int64_t> digest = platform::parse_int64(value);
    // The value must parse as int64 and lie in [0, 1000003): 1000002 is taken, while 1000003 or -1
    // is logged and skipped.
    if (!digest || *digest < 0 || *digest >= digest_limit) {
      platform::log_line(settings.bot_name + " setting " + std::string(name_digest_keys[entry]) +
                         " is no digest below 1000003: that name form stays unprotected");
      continue;
    }
    review.names[entry].digest = static_cast<std::uint32_t>(*digest);
  }
  std::string site_root;
  if (config_value(settings.env_file_text, "NEVO_SITE_ROOT", site_root)) {
    // Trailing slashes are stripped before the check, so a root given with a final '/' still
    // passes.
    site_root = without_trailing_slashes(site_root);
    if (is_site_root(site_root)) {
      review.site_root = std::move(site_root);
    } else {
      platform::log_line(settings.bot_name +
                         " setting NEVO_SITE_ROOT is no https:// site root without a path: no link is kept for it");
    }
  }
  // The privacy settings are handed over in full once, including the entries left at their
  // defaults.
  reply::set_privacy_settings(std::move(review));
}

}  // namespace skarvel
