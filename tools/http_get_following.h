#pragma once
// GET with redirects followed by hand, each request through the destination
// check (checked_fetch.h), so that a redirect cannot lead anywhere the first
// address could not.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace tools {

// Follows 301, 302, 303, 307 and 308 with the same GET, header lines and
// per-request deadline, for at most 5 requests. Gives the first answer of any
// other status, a redirect whose Location cannot be joined, the fifth answer
// when it still redirects, or the first failed request (status 0).
platform::HttpResponse http_get_following(std::string_view url, std::string_view header_lines, int64_t deadline_ms);

// The same with one deadline for the whole chain: each request gets what is
// left of deadline_ms on the monotonic clock, and once nothing is left no
// request goes out and the answer is status 0, "deadline passed".
platform::HttpResponse http_get_following_within(std::string_view url, std::string_view header_lines,
                                                 int64_t deadline_ms);

// The absolute URL that a redirect's Location leads to from the request URL.
// An "http://" or "https://" location (exact bytes) stands as it is; "//host"
// takes the request's scheme; anything else is joined to the root of the
// request's host (never to its directory), the port written only when it is
// not the scheme's default. True with `out` replaced; false, `out` untouched,
// for a blank location or a request URL that does not parse.
bool resolve_redirect(std::string_view request_url, std::string_view location, std::string& out);

}  // namespace tools
