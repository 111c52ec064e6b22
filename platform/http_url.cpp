/*
 * Parses a URL with libcurl's URL API into an HttpUrl, accepting only http or https with a
 * nonempty host and a port in 1..65535, and writes host and port back as text; unique_ptrs free
 * libcurl's handle and strings on every return.
 */
#include "platform/http_url.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace platform {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct PartDeleter {
  void operator()(char* part) const { curl_free(part); }
};

// Nullopt when libcurl fails or gives no string; libcurl's string is freed once it is copied.
std::optional<std::string> url_part(CURLU* url, CURLUPart which, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, PartDeleter> part(raw);
  return std::string(part.get());
}

}  // namespace

std::string host_and_port(const HttpUrl& url) {
  // A colon marks an IPv6 host: ::1 with port 443 gives [::1]:443.
  const bool v6 = url.host.find(':') != std::string::npos;
  return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

std::optional<HttpUrl> parse_http_url(std::string_view url) {
  // A NUL inside would cut the text at c_str(), so libcurl would parse less than it was given.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::optional<std::string> scheme = url_part(handle.get(), CURLUPART_SCHEME, 0);
  std::optional<std::string> host = url_part(handle.get(), CURLUPART_HOST, 0);
  const std::optional<std::string> port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || host->empty()) return std::nullopt;
  HttpUrl parsed;
  if (*scheme == "https") {
    parsed.https = true;
  } else if (*scheme != "http") {
    return std::nullopt;
  }
  // Brackets around an IPv6 host are stripped, leaving the bare address.
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  parsed.host = std::move(*host);
  const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), parsed.port);
  // The whole port text must be digits, and its value within 1..65535.
  if (error != std::errc() || end != port->data() + port->size() || parsed.port <= 0 || parsed.port > 65535)
    return std::nullopt;
  return parsed;
}

}  // namespace platform
