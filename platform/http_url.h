#pragma once
// http and https URLs taken apart by the same parser the HTTP client's libcurl
// uses, so that what a caller checks is what the client connects to.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct HttpUrl {
  bool https = false;
  std::string host;  // as the URL writes it, without the brackets of an IPv6 address
  int port = 0;      // the scheme's default (80, 443) when the URL names none
};

// "host:port", an IPv6 host in brackets, the port always written.
std::string host_and_port(const HttpUrl& url);

// nullopt for anything but an http or https URL with a host that libcurl reads
// (the scheme's letters in any case).
std::optional<HttpUrl> parse_http_url(std::string_view url);

}  // namespace platform
