#pragma once
// The name the agent speaks under, one per process. Start-up publishes it from
// the persona setting; the reply turn and the tools self-test set it again. The
// review and planning code reads it as `current_persona_name`.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Longest name kept, in bytes.
inline constexpr std::size_t kPersonaNameMaxBytes = 31;

// Empty until start-up sets it.
extern std::string shared_bot_name;

// A name longer than kPersonaNameMaxBytes is cut back to a UTF-8 character
// boundary.
void set_shared_bot_name(std::string_view bot_name);

inline const std::string& current_persona_name() { return shared_bot_name; }

}  // namespace base
