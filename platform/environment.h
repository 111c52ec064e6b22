#pragma once
// The process environment.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of the first entry of that name in the process environment, exactly
// as it stands; nullopt when there is none.
std::optional<std::string> env_lookup(std::string_view name);

// As env_lookup, but an empty value counts as unset.
std::optional<std::string> env_nonempty(std::string_view name);

}  // namespace platform
