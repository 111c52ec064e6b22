#include "tools/vision_request.h"

#include "env/base/json_escape.h"
#include "model/turn_markers.h"
#include "platform/base64.h"

namespace tools {

std::string vision_request_json(const VisionRequest& request) {
  std::string body = "{\"model\":\"";
  base::json_escape_lite(request.model, body);
  body += "\",\"temperature\":0.1,\"max_tokens\":";
  body += std::to_string(request.max_tokens);
  if (request.model == "nevo-vision") body += ",\"chat_template_kwargs\":{\"enable_thinking\":false}";
  body += ",\"messages\":[{\"role\":\"user\",\"content\":[{\"type\":\"image_url\",\"image_url\":{\"url\":\"data:image/jpeg;base64,";
  body += platform::base64_encode(request.jpeg);
  body += "\"}},{\"type\":\"text\",\"text\":\"";
  // The prompt carries a chat message or a window's title, and the server
  // renders it into its model's template like any chat message.
  std::string prompt;
  model::break_special_tokens(request.prompt, prompt);
  base::json_escape_lite(prompt, body);
  body += "\"}]}]}";
  return body;
}

}  // namespace tools
