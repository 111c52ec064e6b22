/*
 * Follows HTTP redirects by hand. follow() sends each hop through checked_get. On a 301, 302, 303,
 * 307 or 308 it turns the Location header into the next absolute URL with resolve_redirect, and it
 * stops after kMaxRequests requests. The two public entry points differ only in how deadline_ms is
 * spent: as a budget for each request, or as one budget for the whole chain measured on the
 * monotonic clock.
 */
#include "tools/http_get_following.h"

#include <cmath>
#include <optional>

#include "env/base/ascii.h"
#include "platform/clock.h"
#include "platform/http_url.h"
#include "tools/checked_fetch.h"

namespace tools {
namespace {

constexpr int kMaxRequests = 5;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// whole_chain: deadline_ms holds for all requests together, else for each.
platform::HttpResponse follow(std::string_view url, std::string_view header_lines, int64_t deadline_ms,
                              bool whole_chain) {
  // Only whole-chain mode reads ends_at. It is fixed once, before the first request, so the time
  // spent on every hop counts against the same end.
  const double ends_at = whole_chain ? platform::mono_seconds() + static_cast<double>(deadline_ms) / 1000.0 : 0;
  std::string current(url);
  platform::HttpResponse response;
  for (int request = 0; request < kMaxRequests; ++request) {
    // Rounds the seconds left to milliseconds: a 12 s budget with 8.3 s already gone gives 3700 ms
    // for this request.
    const int64_t left_ms = whole_chain ? std::llround((ends_at - platform::mono_seconds()) * 1000.0) : deadline_ms;
    if (whole_chain && left_ms <= 0) {
      platform::HttpResponse late;
      late.error = "deadline passed";
      return late;
    }
    response = checked_get(current, header_lines, left_ms);
    // Any status that is not a redirect ends the chain, including 0 from a failed or refused
    // request.
    if (!is_redirect(response.status)) return response;
    std::string next;
    // A redirect whose Location is missing or cannot be resolved is handed back as the answer
    // itself.
    if (!resolve_redirect(current, platform::http_header_value(response.headers, "location"), next)) return response;
    current = std::move(next);
  }
  // Reached only when all kMaxRequests answers redirected; the last of them is returned and no
  // further request is sent.
  return response;
}

}  // namespace

platform::HttpResponse http_get_following(std::string_view url, std::string_view header_lines, int64_t deadline_ms) {
  return follow(url, header_lines, deadline_ms, false);
}

platform::HttpResponse http_get_following_within(std::string_view url, std::string_view header_lines,
                                                 int64_t deadline_ms) {
  return follow(url, header_lines, deadline_ms, true);
}

bool resolve_redirect(std::string_view request_url, std::string_view location, std::string& out) {
  const std::string_view target = base::trim_blanks(location);
  if (target.empty()) return false;
  if (target.starts_with("https://") || target.starts_with("http://")) {
    out = std::string(target);
    return true;
  }
  const std::optional<platform::HttpUrl> request = platform::parse_http_url(request_url);
  if (!request) return false;
  const std::string scheme = request->https ? "https:" : "http:";
  if (target.starts_with("//")) {
    out = scheme + std::string(target);
    return true;
  }
  // Compares against the default of the request's own scheme, so http on port 443 keeps the port.
  const bool default_port = request->port == (request->https ? 443 : 80);
  std::string joined = scheme + "//";
  if (default_port) {
    joined += request->host.find(':') != std::string::npos ? "[" + request->host + "]" : request->host;
  } else {
    joined += platform::host_and_port(*request);
  }
  // A relative target joins the host root: "d" requested from /a/b becomes /d, not /a/d.
  if (!target.starts_with("/")) joined += "/";
  joined += target;
  out = std::move(joined);
  return true;
}

}  // namespace tools
