#pragma once
// The line step of chat message rendering: one string member of a JSON object
// on a line of its own.

#include <string>
#include <string_view>

#include "platform/json.h"

namespace env {

// When `object` is a JSON object whose first member named `key` is a string that
// is not blank (ASCII blanks: space and 0x09 to 0x0D), appends a line feed when
// `out` is not empty and does not end with one, then the string as it is (not
// trimmed). Anything else appends nothing.
void component_field(const platform::JsonValue& object, std::string_view key, std::string& out);

}  // namespace env
