#pragma once
// Spots a request for someone's personal data (an address, a real name, an IP).

#include <string_view>

namespace tavrel {

// True when one of the personal-data phrases occurs in the text (ASCII
// case-insensitive, no word boundaries, so "paradox" holds "dox").
bool asks_personal_data(std::string_view text);

}  // namespace tavrel
