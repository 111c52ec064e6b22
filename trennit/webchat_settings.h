#pragma once
// What the web chat server settles once at start-up: its port and upstream
// from the command line, its folders from the environment, and the access token
// from the token file.

#include <string>
#include <string_view>
#include <vector>

namespace trennit {

inline constexpr int kDefaultPort = 7877;
inline constexpr std::string_view kDefaultUpstreamUrl = "http://127.0.0.1:8797/v1/chat/completions";
inline constexpr std::size_t kTokenFileCap = 4096;

struct WebChatSettings {
  int port = kDefaultPort;
  std::string upstream_url{kDefaultUpstreamUrl};
  std::string dwel_dir;   // the texel corpus folder, where the tier-0 banks lie
  std::string page_path;  // <AI root>/vesk/serve/nevo_chat.html
  std::string icon_path;  // <AI root>/assets/nevo-icon.png
  std::string token;      // empty: POST /chat asks for no token
  int listener = -1;
};

// A whole strict decimal (optional sign) from 1 to 65535, else 7877.
int port_from_argument(std::string_view argument);

// HOME when set and not empty, else USERPROFILE (possibly empty).
std::string home_directory();

// Everything but the listener and the token, from the command-line words (the
// program's name first) and the AI root.
WebChatSettings settle_webchat_settings(const std::vector<std::string>& arguments, const std::string& ai_root);

// <home>/.config/vesk/chat_ui.token
std::string token_file_path(const std::string& home);

struct TokenFile {
  bool ok = true;     // false: start-up must end, with `error` as its one line
  std::string token;  // trimmed; empty when there is no file
  std::string error;
};

// A missing file gives no token. A file that is there but cannot be read (a
// directory, a FIFO, one over 4096 bytes), holds only blanks, or holds a byte
// that cannot stand in the token's cookie (a control byte or ";") is an error:
// silently serving without a token would leave the chat open to every local
// user.
TokenFile read_token_file(const std::string& path);

}  // namespace trennit
