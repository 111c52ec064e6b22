#pragma once
// Where the planning tools (playbooks and the task list) keep their files: in
// the persona's memory store, unless the tool was handed a scratch base under
// /tmp/ (the tools self-test works in one), whose files then stay there.

#include <string>
#include <string_view>

namespace tools {

// The persona whose store serves an empty persona name.
inline constexpr std::string_view kDefaultPlanningPersona = "Kestel";

// True for a base of at least 5 bytes that begins with "/tmp/".
bool is_scratch_base(std::string_view base);

// The memory store of the persona, or of kDefaultPlanningPersona when the name
// is empty, created (with any missing parents) when missing.
std::string planning_store(std::string_view persona);

}  // namespace tools
