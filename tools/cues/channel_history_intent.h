#pragma once
// Does a chat text ask about earlier messages of the channel?

#include <string_view>

namespace tools {

// True when the text holds one of the fixed phrases about older messages ("chat
// history", "hours ago", "catch me up", ...), ASCII case-insensitive, anywhere,
// inside longer words too.
bool wants_channel_history(std::string_view text);

}  // namespace tools
