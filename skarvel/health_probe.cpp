/*
 * Probes the environment server's /health once at start-up and, unless lazy_load, falls back to
 * the model server when the answer is not 200; then derives env_chat_url from the resulting base.
 */
#include "skarvel/health_probe.h"

#include <string>

#include "platform/http_client.h"

namespace skarvel {

namespace {
constexpr int64_t health_deadline_ms = 3000;
}  // namespace

bool env_server_healthy(std::string_view env_base_url) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = std::string(env_base_url) + "/health";
  request.deadline_ms = health_deadline_ms;
  return platform::http_request(request).status == 200;
}

void settle_env_url(AgentSettings& settings) {
  if (!settings.lazy_load && !env_server_healthy(settings.env_base_url)) {
    settings.env_base_url = settings.model_base_url;
  }
  // Derived even under lazy_load, from whichever base survived.
  settings.env_chat_url = settings.env_base_url + "/v1/chat/completions";
}

}  // namespace skarvel
