/*
 * Inspects request head text: it reads Content-Length, looks up header values and checks Origin,
 * Host and Content-Type against the loopback names, the listening port and JSON. The functions
 * work on views into the head and allocate only for lowered names and returned values.
 */
#include "trennit/request_head.h"

#include <limits>

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace trennit {
namespace {

constexpr std::string_view kLoopbackOrigins[] = {"http://127.0.0.1", "http://localhost", "https://127.0.0.1",
                                                 "https://localhost"};

}  // namespace

int64_t content_length_of(std::string_view head) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  std::size_t start = 0;
  // Using <= lets a last line with no newline still be examined.
  while (start <= head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(start, end - start);
    if (base::contains_ci(line, "content-length:")) {
      std::size_t at = line.find(':') + 1;
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      int64_t value = 0;
      for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        const int digit = line[at] - '0';
        // Digits saturate instead of overflowing. Example: "99999999999999999999" gives INT64_MAX,
        // so read_request keeps waiting for the peer. Reading stops at the first non-digit, and no
        // digits gives 0.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
      }
      return value;
    }
    start = end + 1;
  }
  // A head without the header declares no body.
  return 0;
}

std::string header_value(std::string_view head, std::string_view name) {
  const std::string wanted = base::lowered_ascii(name);
  std::size_t start = 0;
  while (start <= head.size()) {
    std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    // Names are compared case-insensitively after trimming; a line that starts with a colon is
    // skipped.
    if (colon != std::string_view::npos && colon != 0 &&
        base::lowered_ascii(base::trim_blanks(line.substr(0, colon))) == wanted) {
      // The first matching line wins; an absent header gives an empty string.
      return std::string(base::trim_blanks(line.substr(colon + 1)));
    }
    start = end + 2;
  }
  return "";
}

bool origin_allowed(std::string_view origin) {
  // An empty value, as for an absent header, is accepted.
  if (origin.empty()) return true;
  for (const std::string_view allowed : kLoopbackOrigins) {
    if (origin == allowed) return true;
    if (origin.starts_with(allowed) && (origin[allowed.size()] == ':' || origin[allowed.size()] == '/'))
      return true;
  }
  return false;
}

bool host_allowed(std::string_view host, int port) {
  if (host.empty()) return true;
  const std::string with_port = ":" + std::to_string(port);
  for (const std::string_view name : {std::string_view("127.0.0.1"), std::string_view("localhost")}) {
    if (base::equals_ci(host, std::string(name) + with_port)) return true;
    // A bare name passes only for port 80. Example: with port 7877, "LOCALHOST:7877" passes and
    // "localhost" fails.
    if (port == 80 && base::equals_ci(host, name)) return true;
  }
  return false;
}

bool is_json_media_type(std::string_view content_type) {
  // Parameters after ';' are dropped, so "Application/JSON; charset=utf-8" counts as JSON.
  return base::equals_ci(base::trim_blanks(content_type.substr(0, content_type.find(';'))), "application/json");
}

}  // namespace trennit
