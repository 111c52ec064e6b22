#pragma once
// What start-up publishes about the chat server for code that runs inside a
// reply turn (the turn, its tools, an environment run): the server's URL, the
// login token, and the base that completes a relative upload link.

#include <string>
#include <string_view>

namespace skarvel {

// Set once by start-up, read for the rest of the process.
extern std::string shared_raror_url;    // no trailing "/"
extern std::string shared_raror_token;  // the session token of the login

// The chat server's public site, for upload links when nothing else names the
// server.
inline constexpr std::string_view public_base_url = "https://raror-chat.example";

// The base that completes a relative /uploads/ link: shared_raror_url; when that
// is empty, NEVO_RAROR_URL from the process environment when not empty; else
// public_base_url.
std::string upload_base_url();

}  // namespace skarvel
