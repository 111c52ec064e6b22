/*
 * Defines the values start-up publishes and picks the base for relative upload links: the first
 * non-empty source wins.
 */
#include "skarvel/session/chat_server.h"

#include "platform/environment.h"

namespace skarvel {

std::string shared_raror_url;
std::string shared_raror_token;

std::string upload_base_url() {
  if (!shared_raror_url.empty()) return shared_raror_url;
  if (auto url = platform::env_nonempty("NEVO_RAROR_URL")) return *url;
  return std::string(public_base_url);
}

}  // namespace skarvel
