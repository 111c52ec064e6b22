/*
 * Builds the single HTTP response for one web chat request and writes it to the socket. `answer`
 * picks a handler by case-insensitive substring matches on the request line. The page and icon are
 * read from disk on every request, each capped at `kPageFileCap`. A chat post is relayed upstream,
 * and its reply goes back as two server-sent events. Each token comparison runs through
 * `same_secret`, which checks the length and then uses `CRYPTO_memcmp`.
 */
#include "trennit/webchat_route.h"

#include <openssl/crypto.h>

#include <optional>

#include "env/base/ascii.h"
#include "env/base/json_escape.h"
#include "env/base/text_match.h"
#include "platform/bounded_file.h"
#include "trennit/chat_relay.h"
#include "trennit/request_head.h"

namespace trennit {
namespace {

constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
constexpr std::string_view kJsonRequired =
    "HTTP/1.1 415 Unsupported Media Type\r\nContent-Type: application/json\r\nConnection: close\r\n"
    "Content-Length: 25\r\n\r\n{\"error\":\"json_required\"}";
constexpr std::string_view kAuthRequired =
    "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nConnection: close\r\n"
    "Content-Length: 25\r\n\r\n{\"error\":\"auth_required\"}";
constexpr std::string_view kHealthBody =
    R"({"ok":true,"name":"Nevo","runtime":"zorlan","tier0_banks":8,"vorn3d_spine":true,"sphere_layers":8,)"
    R"("vision_lod_tiers":4})";

constexpr std::string_view kTokenLink = "GET /?token=";
constexpr std::string_view kNameMark = "__NAME__";
constexpr std::string_view kCookieName = "vesk_tok=";
constexpr std::string_view kBearer = "bearer ";

bool same_secret(std::string_view given, std::string_view token) {
  // `CRYPTO_memcmp` needs two buffers of equal length, so the sizes are compared first. Only the
  // byte comparison runs in constant time; a length mismatch returns early.
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// Every occurrence of "vesk_tok=" is tried, each in constant time.
bool cookie_holds(std::string_view cookie, std::string_view token) {
  bool found = false;
  // Searching again from `at + 1` tries every occurrence of the mark. Results are OR-ed rather
  // than returned early, so a cookie that matches costs the same as one that does not.
  for (std::size_t at = cookie.find(kCookieName); at != std::string_view::npos;
       at = cookie.find(kCookieName, at + 1)) {
    const std::string_view value = cookie.substr(at + kCookieName.size(), token.size());
    found |= same_secret(value, token);
  }
  return found;
}

std::string response(std::string_view head_lines, std::string_view body) {
  std::string out = "HTTP/1.1 200 OK\r\n";
  out += head_lines;
  out += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

std::string with_persona_name(std::string_view page) {
  std::string out;
  out.reserve(page.size());
  for (std::size_t at = 0; at < page.size();) {
    // Each marker is replaced wherever it occurs, so "Hi __NAME__!" becomes "Hi Nevo!". Any other
    // byte is copied unchanged.
    if (page.substr(at, kNameMark.size()) == kNameMark) {
      out += kWebPersonaName;
      at += kNameMark.size();
    } else {
      out += page[at++];
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = base::lower_ascii(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// The token of an access link, percent-decoded, up to the end of the target
// or the next parameter. A "%" without two hex digits stays as it is.
std::string link_token(std::string_view request_line) {
  std::size_t at = 0;
  // When no "GET /?token=" appears, `at` stops past the last start position that fits. The
  // `std::min` on the next line then clamps, so `raw` is empty and the decoded token is empty.
  while (at + kTokenLink.size() <= request_line.size() &&
         !base::equals_ci(request_line.substr(at, kTokenLink.size()), kTokenLink))
    ++at;
  std::string_view raw = request_line.substr(std::min(at + kTokenLink.size(), request_line.size()));
  // Example: "GET /?token=a%2Fb&x=1 HTTP/1.1" gives a raw value of "a%2Fb", which decodes to
  // "a/b".
  raw = raw.substr(0, raw.find_first_of(" &#"));
  std::string token;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // `i + 2 < raw.size()` keeps both hex digits inside `raw`, so a trailing "%4" is copied as is.
    if (raw[i] == '%' && i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 && hex_digit(raw[i + 2]) >= 0) {
      token += static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2]));
      i += 2;
    } else {
      token += raw[i];
    }
  }
  return token;
}

// The link proves the token, so only here is the cookie handed out; the page
// itself is then loaded without the token in its address.
std::string access_link_response(const WebChatSettings& settings, std::string_view request_line) {
  // With no token configured, any link is redirected to the page and no cookie is set.
  if (!settings.token.empty() && !same_secret(link_token(request_line), settings.token))
    return std::string(kAuthRequired);
  std::string out = "HTTP/1.1 303 See Other\r\nLocation: /\r\n";
  if (!settings.token.empty())
    out += "Set-Cookie: vesk_tok=" + settings.token + "; HttpOnly; SameSite=Strict; Path=/\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  return out;
}

std::string page_response(const WebChatSettings& settings, bool head_only) {
  const platform::BoundedFile page =
      platform::read_file_bounded(settings.page_path, kPageFileCap, platform::FileLinks::follow);
  if (page.status != platform::FileRead::ok) return std::string(kNotFound);
  std::string out = response("Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n",
                             with_persona_name(page.bytes));
  // A HEAD response keeps the Content-Length of the full body but is cut just after the blank
  // line. `response` always writes "\r\n\r\n", so the `find` cannot fail.
  if (head_only) out.resize(out.find("\r\n\r\n") + 4);
  return out;
}

std::string icon_response(const WebChatSettings& settings) {
  const platform::BoundedFile icon =
      platform::read_file_bounded(settings.icon_path, kPageFileCap, platform::FileLinks::follow);
  if (icon.status != platform::FileRead::ok) return std::string(kNotFound);
  return response("Content-Type: image/png\r\nCache-Control: max-age=86400\r\n", icon.bytes);
}

std::string chat_response(const WebChatSettings& settings, const WebChatRequest& request) {
  // The media type is checked before the token. A non-JSON post gets 415 even when it carries no
  // valid token.
  if (!is_json_media_type(header_value(request.head, "content-type"))) return std::string(kJsonRequired);
  if (!token_matches(settings.token, request.head)) return std::string(kAuthRequired);
  std::string reply;
  relay_chat_turn(settings.upstream_url, request.body, settings.dwel_dir, reply);
  return response("Content-Type: text/event-stream\r\nCache-Control: no-cache\r\n", chat_event(reply));
}

std::string answer(const WebChatSettings& settings, const WebChatRequest& request) {
  const std::string_view line = request.request_line;
  // The first match wins. Matching is by substring, so for example "GET /healthz" also gets the
  // health report.
  if (base::contains_ci(line, "GET /health")) return response("Content-Type: application/json\r\n", kHealthBody);
  if (base::contains_ci(line, "GET /icon.png")) return icon_response(settings);
  if (base::contains_ci(line, kTokenLink)) return access_link_response(settings, line);
  if (base::contains_ci(line, "GET / ")) return page_response(settings, false);
  if (base::contains_ci(line, "HEAD / ")) return page_response(settings, true);
  if (base::contains_ci(line, "POST /chat")) return chat_response(settings, request);
  return std::string(kNotFound);
}

}  // namespace

bool token_matches(std::string_view token, std::string_view head) {
  if (token.empty()) return true;
  const std::string authorization = header_value(head, "authorization");
  // The size test makes sure something follows "Bearer ". What follows is trimmed of blanks before
  // it is compared.
  if (authorization.size() > kBearer.size() &&
      base::equals_ci(std::string_view(authorization).substr(0, kBearer.size()), kBearer) &&
      same_secret(base::trim_blanks(std::string_view(authorization).substr(kBearer.size())), token))
    return true;
  // The headers are tried in order: Authorization, then x-vesk-token, then the Cookie header.
  if (same_secret(header_value(head, "x-vesk-token"), token)) return true;
  return cookie_holds(header_value(head, "cookie"), token);
}

std::string chat_event(std::string_view reply) {
  // For the reply "hi", this gives `data: {"type":"delta","text":"hi"}` followed by a blank line,
  // then the done event.
  std::string event = R"(data: {"type":"delta","text":")";
  base::json_escape_lite(reply, event);
  event += "\"}\n\n";
  event += "data: {\"type\":\"done\"}\n\n";
  return event;
}

void webchat_route(const WebChatSettings& settings, const WebChatRequest& request, int socket) {
  // The whole response is built before anything is sent, so a failed file read or a refused check
  // still produces exactly one complete reply.
  send_all(socket, answer(settings, request));
}

}  // namespace trennit
