#pragma once
// Start-up warms the cached prompt prefix once, so that the first reply finds
// the persona prompt and tool list already evaluated and saved on the server.

#include <functional>
#include <string>
#include <string_view>

namespace model {

// Builds the persona system prompt outside a game session; called only once
// the model server has answered its health check.
using SystemPromptBuilder = std::function<std::string()>;

// GET /health (3 s); on 200 prepares the "chat" prefix (tools without `act`)
// on the bot's slot and prints "<bot> [boot prefix warm ok on slot N in S s]".
// Nothing is retried on any failure, and nothing printed but what the
// preparation tells (a prefix too long for the server's slot).
void warm_model_prefix(std::string_view model_base, std::string_view bot_name,
                       const SystemPromptBuilder& system_prompt);

}  // namespace model
