#pragma once
// The tool executor: the one entry through which a tool call is carried out.
// The named tool appends its answer, a failure included, to the caller's output
// text; nothing else comes back. The executor keeps nothing between calls.

#include <string>
#include <string_view>

namespace tools {

// Runs the tool whose name equals `name` (same length, A to Z folded, nothing
// trimmed), handing it what its row names of the argument, the model server's
// base URL (scheme, host and port; may be empty), the workspace base folder
// (an existing folder) and out. An unknown name appends "Unknown tool: <name>.
// Call list_tools() to see all available tools.". Text already in out stays in
// front of the answer.
void run_tool(std::string_view name, std::string_view argument, std::string_view model_base_url,
              std::string_view workspace_base, std::string& out);

// The name under which run_tool knows `name` (compared as run_tool compares
// it), in its own lower case; empty for a name that would get the unknown-tool
// answer.
std::string_view known_tool_name(std::string_view name);

// Appends the fixed eight-line tool list (no line feed after the last line).
void list_tools(std::string& out);

}  // namespace tools
