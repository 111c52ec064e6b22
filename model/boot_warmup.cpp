/*
 * Warms the model server's prompt prefix at start-up. After a 200 on /health it builds the system
 * prompt, picks the bot's prefix slot and prepares the "chat" prefix with the tool schemas. On
 * success it logs the time taken; any failed step just returns.
 */
#include "model/boot_warmup.h"

#include "model/prefix_slot.h"
#include "model/tool_schemas.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/numbers.h"
#include "platform/output.h"

namespace model {

namespace {

constexpr int64_t kHealthDeadlineMs = 3000;

bool server_healthy(std::string_view model_base) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = std::string(model_base) + "/health";
  request.deadline_ms = kHealthDeadlineMs;
  // Any status but 200, including a failed transfer, counts as unhealthy.
  return platform::http_request(request).status == 200;
}

}  // namespace

void warm_model_prefix(std::string_view model_base, std::string_view bot_name,
                       const SystemPromptBuilder& system_prompt) {
  // Checked before anything else, so a server still loading costs no prompt building.
  if (!server_healthy(model_base)) return;
  // The clock starts after the health check, so the logged seconds cover prompt, slot choice and
  // preparation only.
  const double started = platform::mono_seconds();
  const std::string system_text = system_prompt();
  const int64_t slot_id = prefix_slot_for(bot_name, model_base);
  const std::string tools = tool_schemas(false);
  PrefixSlot slot;
  if (!prepare_prefix_slot(slot, model_base, slot_id, bot_name, "chat", system_text, tools)) return;
  const double seconds = platform::mono_seconds() - started;
  platform::log_line(std::string(bot_name) + " [boot prefix warm ok on slot " + std::to_string(slot_id) + " in " +
                     platform::format_double(seconds) + " s]");
}

}  // namespace model
