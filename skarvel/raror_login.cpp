#include "skarvel/raror_login.h"

#include <optional>

#include "env/base/json_escape.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/output.h"
#include "skarvel/session/chat_server.h"

namespace skarvel {


namespace {

constexpr int64_t login_deadline_ms = 25000;
// The answer holds a token and a few account fields; a longer one is no login
// answer, and it is refused before it is parsed.
constexpr std::size_t login_answer_cap = 64 * 1024;
constexpr std::string_view login_headers = "Content-Type: application/json\r\nAccept: application/json\r\n";

// Overwrites a secret before its memory goes back to the allocator.
void release_secret(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
  secret.shrink_to_fit();
}

}  // namespace

std::string login_body(std::string_view user_name, std::string_view password) {
  std::string body = "{\"username\":\"";
  base::json_escape_lite(user_name, body);
  body += "\",\"password\":\"";
  base::json_escape_lite(password, body);
  body += "\",\"eulaVersion\":\"2.0\",\"ageVerified\":true}";
  return body;
}

bool raror_login(std::string_view raror_url, std::string_view user_name, std::string_view password,
                 std::string& token_out) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::string(raror_url) + "/api/auth/login";
  request.header_lines = std::string(login_headers);
  request.body = login_body(user_name, password);
  request.deadline_ms = login_deadline_ms;
  request.max_body_bytes = login_answer_cap;
  platform::HttpResponse response = platform::http_request(request);
  release_secret(request.body);

  if (response.status != 200) {
    platform::log_line("raror login HTTP " + std::to_string(response.status) + " err=" + response.error);
    return false;
  }
  const std::optional<platform::JsonValue> document = platform::json_parse(response.body);
  if (!document) return false;
  // Only the first top-level "token" counts; nesting is ignored.
  const platform::JsonValue* token = platform::json_member(*document, "token");
  if (token == nullptr || token->kind != platform::JsonKind::string || token->text.empty()) return false;
  token_out += token->text;
  return true;
}

bool obtain_raror_token(AgentSettings& settings) {
  settings.raror_token.clear();
  if (!config_value(settings.env_file_text, "NEVO_RAROR_TOKEN", settings.raror_token)) {
    std::string user_name;
    std::string password;
    if (!config_value(settings.env_file_text, "NEVO_RAROR_USER", user_name) ||
        !config_value(settings.env_file_text, "NEVO_RAROR_PASSWORD", password)) {
      release_secret(password);
      platform::log_line(settings.bot_name + " missing Raror credentials in " + settings.env_file_path);
      return false;
    }
    const bool logged_in = raror_login(settings.raror_url, user_name, password, settings.raror_token);
    release_secret(user_name);
    release_secret(password);
    if (!logged_in) {
      platform::log_line(settings.bot_name + " Raror login failed");
      return false;
    }
  }
  shared_raror_token = settings.raror_token;
  return true;
}

}  // namespace skarvel
