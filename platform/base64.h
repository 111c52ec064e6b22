#pragma once
// Base64 (standard alphabet, with padding).

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string base64_encode(std::string_view bytes);
// nullopt for text that is not base64 (blanks and line breaks are skipped).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace platform
