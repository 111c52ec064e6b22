#pragma once
// The destination check of every fetch of an outside address (a page, a feed,
// a picture someone linked): only http and https, and no connection to this
// machine or its networks (loopback, link-local, private and unique-local
// addresses) unless the host and port are allowed by name. The address is
// checked as the connection opens, on the address actually connected to, so
// a name that resolves differently the second time gains nothing.

#include <string_view>

#include "platform/http_client.h"

namespace platform {

// The request through the check, on a connection of its own (never one kept
// for a model server). `allowed` is a comma list of host:port items
// (blanks around items ignored, host letters in any case, an IPv6 host in
// brackets) that may be reached at any address; every other destination is
// reached only at public addresses. A refused request answers status 0 with
// the error "destination refused: ...".
HttpResponse checked_http_request(HttpRequest request, std::string_view allowed);

}  // namespace platform
