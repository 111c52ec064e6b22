#pragma once
// Raw DEFLATE (RFC 1951, no zlib or gzip wrapper), as ZIP members store it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The inflated bytes, or nullopt for a broken stream or one that would pass max_out bytes.
std::optional<std::string> inflate_raw(std::string_view compressed, std::size_t max_out);

}  // namespace platform
