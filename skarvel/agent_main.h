#pragma once
// The chat agent `skarvel` from its entry: seal check, trust store, settings,
// command-line modes, data directory, login, then the chat session.

#include <string>
#include <vector>

namespace skarvel {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
// The login cannot go ahead (no credentials, or the server refused): the same
// lines as ever, but a supervisor must not take it for a clean stop.
inline constexpr int exit_no_login = 2;

// Runs the agent with the process arguments (the program path at index 0) and
// gives the process exit status. A failed laws seal ends the process with 17
// before anything else; a fatal runtime error ends it with 1.
int agent_main(const std::vector<std::string>& arguments);

}  // namespace skarvel
