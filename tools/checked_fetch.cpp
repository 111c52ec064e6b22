/*
 * Builds one GET request and sends it through platform::checked_http_request with an allow list
 * made fresh on each call: the chat server's host and port, then the items of NEVO_FETCH_ALLOW.
 */
#include "tools/checked_fetch.h"

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/fetch_guard.h"
#include "platform/http_url.h"
#include "skarvel/session/chat_server.h"

namespace tools {
namespace {

// The chat server as start-up settled it, else as the process environment names it.
std::string chat_server_authority() {
  // The URL that start-up stored wins, and the environment variable is read only when that URL is
  // empty.
  std::string url = skarvel::shared_raror_url;
  if (url.empty()) url = platform::env_nonempty("NEVO_RAROR_URL").value_or("");
  const std::optional<platform::HttpUrl> parsed = platform::parse_http_url(url);
  // A URL that fails to parse, an empty one included, yields an empty string rather than an error.
  return parsed ? platform::host_and_port(*parsed) : "";
}

}  // namespace

platform::HttpResponse checked_get(std::string_view url, std::string_view header_lines, int64_t deadline_ms) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = std::string(url);
  request.header_lines = std::string(header_lines);
  request.deadline_ms = deadline_ms;
  std::string allowed = chat_server_authority();
  if (const std::optional<std::string> more = platform::env_nonempty("NEVO_FETCH_ALLOW")) allowed += "," + *more;
  return platform::checked_http_request(std::move(request), allowed);
}

}  // namespace tools
