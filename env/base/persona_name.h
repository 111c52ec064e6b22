#pragma once
// The name the agent speaks under, one per process. Start-up sets it from the
// persona setting, each reply turn sets it again from its bot name; the egress
// guard and the planning tools read it.

#include <cstddef>
#include <string>

namespace skarvel {

// Longest name kept, in bytes.
inline constexpr std::size_t kPersonaNameMaxBytes = 31;

// "Nevo" until something sets it.
const std::string& current_persona_name();

// A name longer than kPersonaNameMaxBytes is cut back to a UTF-8 character
// boundary.
void set_current_persona_name(std::string name);

}  // namespace skarvel
