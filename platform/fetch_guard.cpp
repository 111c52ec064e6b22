/*
 * Parses the request's address and refuses anything that is not http or https. Otherwise it marks
 * the request for public addresses only unless its host and port appear in the allowed list. It
 * then sends it on a connection of its own through http_request, which does the address check.
 */
#include "platform/fetch_guard.h"

#include <optional>
#include <string>

#include "platform/http_url.h"

namespace platform {
namespace {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits on commas, trims blanks and tabs and lowercases each item before comparing it whole; for
// example " LOCALHOST:8080 " matches "localhost:8080". Empty items never match, and an empty list
// allows nothing.
bool is_allowed(std::string_view destination, std::string_view allowed) {
  while (!allowed.empty()) {
    const std::size_t comma = allowed.find(',');
    const std::string_view item = trim_spaces(allowed.substr(0, comma));
    allowed = comma == std::string_view::npos ? std::string_view() : allowed.substr(comma + 1);
    if (!item.empty() && lower(item) == destination) return true;
  }
  return false;
}

HttpResponse refused(std::string reason) {
  HttpResponse response;
  response.error = "destination refused: " + std::move(reason);
  return response;
}

}  // namespace

HttpResponse checked_http_request(HttpRequest request, std::string_view allowed) {
  const std::optional<HttpUrl> url = parse_http_url(request.url);
  if (!url) return refused("not an http or https address");
  // The destination is lowercased here, since is_allowed lowers only the items; the comparison is
  // of host text, so an allowed address never allows a name that resolves to it.
  request.public_addresses_only = !is_allowed(lower(host_and_port(*url)), allowed);
  request.own_connection = true;
  return http_request(request);
}

}  // namespace platform
