#pragma once
// Reading the head of one HTTP request as the web chat server does: the
// declared body length, header values, and the checks that keep other sites
// away from the loopback server (Origin, Host) and ask for a JSON body.

#include <cstdint>
#include <string>
#include <string_view>

namespace trennit {

// The body length of the first line holding "content-length:" (any case, at any
// position): the digits after that line's first colon and any blanks and tabs,
// up to the first other byte; 0 without digits or without such a line. A digit
// run beyond int64 reads as INT64_MAX.
int64_t content_length_of(std::string_view head);

// The value of the first header line (lines cut at CR LF, the request line
// among them) whose key, trimmed, equals the name in any case; trimmed. Empty
// when there is none.
std::string header_value(std::string_view head, std::string_view name);

// An empty Origin, or one of http(s)://127.0.0.1 and http(s)://localhost, alone
// or followed by ":" or "/"; exact bytes.
bool origin_allowed(std::string_view origin);

// An empty Host, or 127.0.0.1 or localhost (any case) with the listener's port;
// without a port only when that port is 80, as clients then leave it out. A
// page on another name that resolves here (DNS rebinding) is turned away.
bool host_allowed(std::string_view host, int port);

// The media type of a Content-Type value (up to its first ";", trimmed) is
// application/json in any case.
bool is_json_media_type(std::string_view content_type);

}  // namespace trennit
