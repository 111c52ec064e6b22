#pragma once
// Bot replies that must never be reused: failure talk, private paths and names,
// the poison marker.

#include <string_view>

namespace base {

// True when the text holds one of the tell-tale phrases (ASCII letters compared
// case-insensitively).
bool reply_leak_check(std::string_view text);

}  // namespace base
