#pragma once
// Every fetch of an outside address that the tools make goes through here, so
// one destination check guards them all (platform/fetch_guard.h).

#include <cstdint>
#include <string_view>

#include "platform/http_client.h"

namespace tools {

// One GET (no redirects followed) through the destination check. Allowed at
// any address besides the public ones: the chat server's own host and port
// (its uploads are pictures people link) and the host:port items of the
// NEVO_FETCH_ALLOW setting (a comma list, process environment). A refused
// address, like any failure, answers status 0. Bodies are capped at 16 MiB.
platform::HttpResponse checked_get(std::string_view url, std::string_view header_lines, int64_t deadline_ms);

}  // namespace tools
