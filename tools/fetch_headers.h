#pragma once
// The header lines the web tools send with their requests.

#include <string_view>

namespace tools {

inline constexpr std::string_view fetch_user_agent_header =
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Vesk-AI-Zorlan/1.0\r\n";

}  // namespace tools
