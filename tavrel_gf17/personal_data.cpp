/*
 * Flags a text that holds any of eight fixed phrases, tried in order until the first
 * case-insensitive substring hit.
 */
#include "tavrel_gf17/personal_data.h"

#include <array>

#include "env/base/text_match.h"

namespace tavrel {
namespace {

// Forms with and without the apostrophe are both listed because matching is byte for byte.
constexpr std::array<std::string_view, 8> personal_data_phrases = {
    "dox",          "ip address", "what's the ip", "whats the ip",
    "home address", "real name",  "phone number",  "social security",
};

}  // namespace

bool asks_personal_data(std::string_view text) {
  for (const std::string_view phrase : personal_data_phrases) {
    if (base::contains_ci(text, phrase)) return true;
  }
  return false;
}

}  // namespace tavrel
