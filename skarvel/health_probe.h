#pragma once
// The start-up probe of the environment (judge) model server.

#include <string_view>

#include "skarvel/settings.h"

namespace skarvel {

// True when GET <env_base_url>/health answers status 200 within 3000 ms.
bool env_server_healthy(std::string_view env_base_url);

// Start-up steps 5 and 6: unless lazy_load, a server that does not answer its
// /health with 200 is replaced by the chat model server; env_chat_url then
// follows env_base_url. Prints nothing.
void settle_env_url(AgentSettings& settings);

}  // namespace skarvel
