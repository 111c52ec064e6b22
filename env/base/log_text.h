#pragma once
// Outside text (user names, channel codes) that goes into a log line: every
// byte below 0x20 becomes a blank, so no text from the server can break a
// line or forge another.

#include <string>
#include <string_view>

namespace base {

std::string log_safe(std::string_view text);

}  // namespace base
