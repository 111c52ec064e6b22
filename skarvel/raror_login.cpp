/*
 * Gets the bearer token for the chat server. It uses a token configured in the settings text if
 * there is one; otherwise it makes one POST login, whose JSON answer must hold a top-level token
 * string that is not empty. Before that, warn_of_secrets_in_the_clear prints a warning for a
 * plain-http server on another machine and for a settings file that others can read. Strings
 * holding the user name or password are zeroed as soon as they have been used. A token is copied
 * into shared_raror_token only when obtain_raror_token succeeds.
 */
#include "skarvel/raror_login.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "env/base/ascii.h"
#include "env/base/json_escape.h"
#include "env/base/log_text.h"
#include "platform/files.h"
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
  // Written through a volatile pointer so the stores cannot be dropped as dead before the clear;
  // shrink_to_fit then asks for the buffer to be given back.
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
  secret.shrink_to_fit();
}

bool is_loopback_host(const std::string& host) {
  if (base::equals_ci(host, "localhost")) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The host of a plain http:// URL (the scheme in any letter case, as the
// login's HTTP client takes it); nothing for any other URL.
std::optional<std::string> plain_http_host(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size() || !base::equals_ci(url.substr(0, scheme.size()), scheme)) return std::nullopt;
  // User info up to the last @ is dropped, then the port, and brackets around an IPv6 address are
  // removed: the authority u@[::1]:8080 gives ::1.
  std::string_view authority = url.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with("[")) return std::string(authority.substr(1, authority.find(']') - 1));
  return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace

void warn_of_secrets_in_the_clear(const AgentSettings& settings) {
  const std::optional<std::string> host = plain_http_host(settings.raror_url);
  if (host && !is_loopback_host(*host)) {
    platform::log_line(settings.bot_name + " warning: the chat server " + base::log_safe(*host) +
                       " is on another machine and reached over plain http, so the Raror password and token "
                       "would travel unencrypted; use https://");
  }
  const std::optional<unsigned> mode = platform::file_mode(settings.env_file_path);
  // 044 are the group and other read bits, so mode 0644 warns and 0600 does not. The printed mode
  // keeps only the low twelve bits.
  if (mode && (*mode & 044) != 0) {
    char octal[16];
    std::snprintf(octal, sizeof octal, "%04o", *mode & 07777u);
    platform::log_line(settings.bot_name + " warning: the settings file " + base::log_safe(settings.env_file_path) +
                       " can be read by other accounts (mode " + octal +
                       ") and may hold the Raror password and token; chmod 600 it");
  }
}

std::string login_body(std::string_view user_name, std::string_view password) {
  std::string body = "{\"username\":\"";
  base::json_escape_lite(user_name, body);
  body += "\",\"password\":\"";
  base::json_escape_lite(password, body);
  // The fixed members close the body. json_escape_lite drops CR and other control bytes rather
  // than escaping them, as the tests show.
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
  // A longer answer is refused by the client before parsing, and the result shows up below as
  // status 0.
  request.max_body_bytes = login_answer_cap;
  platform::HttpResponse response = platform::http_request(request);
  // The body holds the password, so it is wiped right after the request, before any return.
  release_secret(request.body);

  // A request that got no answer lands here too, with a non-200 status such as 0 and the client's
  // error text.
  if (response.status != 200) {
    platform::log_line("raror login HTTP " + std::to_string(response.status) + " err=" + response.error);
    return false;
  }
  const std::optional<platform::JsonValue> document = platform::json_parse(response.body);
  if (!document) return false;
  // Only the first top-level "token" counts; nesting is ignored.
  const platform::JsonValue* token = platform::json_member(*document, "token");
  if (token == nullptr || token->kind != platform::JsonKind::string || token->text.empty()) return false;
  // Appended, and only after every check has passed, so a failure leaves token_out as it was.
  token_out += token->text;
  return true;
}

bool obtain_raror_token(AgentSettings& settings) {
  // Cleared first so that a failure leaves no earlier token behind.
  settings.raror_token.clear();
  // A configured token skips the login entirely; an empty token line falls back to the login, as
  // the tests show.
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
  // Reached only with a token in hand, from the settings or from the login.
  shared_raror_token = settings.raror_token;
  return true;
}

}  // namespace skarvel
