#pragma once
// Answering one request of the web chat server that passed the Origin and Host
// checks: the health report, the icon, the access link that hands the page its
// token cookie, the chat page, the chat request relayed to the model server,
// and 404 for everything else. Exactly one response is written; the caller
// closes the connection.

#include <string>
#include <string_view>

#include "trennit/connection.h"
#include "trennit/webchat_settings.h"

namespace trennit {

// The answer to a request from another site (Origin or Host).
inline constexpr std::string_view kForbiddenResponse =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nConnection: close\r\n"
    "Content-Length: 27\r\n\r\n{\"error\":\"origin_rejected\"}";

// The persona name the page and the health report show.
inline constexpr std::string_view kWebPersonaName = "Nevo";

inline constexpr std::size_t kPageFileCap = std::size_t{8} << 20;  // page and icon each

// True when no token is asked for, or the token is given as "Bearer <token>"
// (the word in any case), as the x-vesk-token header, or as "vesk_tok=<token>"
// within the Cookie header. Compared in constant time for a given length.
bool token_matches(std::string_view token, std::string_view head);

// The body of a chat answer: one delta event with the whole reply escaped by
// json_escape_lite, then the done event; 57 bytes more than the escaped reply.
std::string chat_event(std::string_view reply);

// Writes the one response for the request with send_all; does not close.
void webchat_route(const WebChatSettings& settings, const WebChatRequest& request, int socket);

}  // namespace trennit
